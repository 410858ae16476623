/*
 * Checks Xml: parsing text into a tree of nodes, changing the tree, and printing it. Nodes are
 * reached through shared handles, and a handle keeps the store its node lives in, so tests drop
 * handles in a chosen order and look at what survives. Printing must give text that parses back to
 * the same content. Errors are compared word for word, including the line and column for malformed
 * text. Depth is limited for parsing and printing, but not for building a tree in memory.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/ErrorOf.h"
#include "stdlib/Xml.h"

namespace brindle::sys {
namespace {

TEST(Xml, ParsesEveryKindOfNodeAndPrintsItBack) {
  const std::string text =
      "<?xml version=\"1.0\"?><!DOCTYPE note><!-- c --><note id=\"7\" lang=\"en\">"
      "<to>Tove &amp; Jani</to><![CDATA[<raw>]]><?pi data?><empty/></note>";
  auto doc = Xml::parse(text);
  EXPECT_EQ(doc->nodeType(), Xml::Document);
  auto kids = doc->children();
  ASSERT_EQ(kids->size(), 4u);
  const int types[] = {Xml::ProcessingInstruction, Xml::DocType, Xml::Comment, Xml::Element};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(kids->at(i).as<Xml>()->nodeType(), types[i]);
  // The value of a processing instruction is the text between its delimiters, with the name left
  // in it.
  EXPECT_EQ(kids->at(0).as<Xml>()->nodeValue(), "xml version=\"1.0\"");

  auto note = doc->firstElement();
  EXPECT_EQ(note->nodeName(), "note");
  EXPECT_EQ(note->parent(), doc);
  EXPECT_EQ(Value(note->attributes()).toString(), "[id,lang]");
  EXPECT_EQ(note->attribute("id").str(), "7");
  EXPECT_TRUE(note->attribute("none").isNull());
  auto to = note->firstElement();
  EXPECT_EQ(to->firstChild()->nodeType(), Xml::PCData);
  // Entities are decoded in the tree and escaped again on printing, which is why the text comes
  // back unchanged below.
  EXPECT_EQ(to->firstChild()->nodeValue(), "Tove & Jani");
  // Counts elements alone: of the four children, the CDATA section and the processing instruction
  // are passed over.
  EXPECT_EQ(note->elements()->size(), 2u);
  EXPECT_EQ(note->elementsNamed("empty")->size(), 1u);
  EXPECT_EQ(doc->toString(), text);
}

TEST(Xml, LineBreaksAndTabsReadBackAsTheyWere) {
  // A reader folds a written CR into LF, and CR, LF and tab in an attribute into spaces.
  const std::string text = "<r a=\"x&#13;&#10;&#9;y\">one&#13;two\nthree\tfour</r>";
  auto doc = Xml::parse(text);
  auto r = doc->firstElement();
  EXPECT_EQ(r->attribute("a").toString(), "x\r\n\ty");
  EXPECT_EQ(r->firstChild()->nodeValue(), "one\rtwo\nthree\tfour");
  const std::string written = doc->toString();
  // In text just the CR needs a character reference, as a line feed and a tab survive reading
  // there. In an attribute all three need one, or they would come back as spaces.
  EXPECT_EQ(written, "<r a=\"x&#13;&#10;&#9;y\">one&#13;two\nthree\tfour</r>");
  EXPECT_EQ(Xml::parse(written)->toString(), written);
}

TEST(Xml, BuildsAndChangesDocuments) {
  auto doc = Xml::createDocument();
  auto root = Xml::createElement("root");
  doc->addChild(root);
  auto a = Xml::createElement("a");
  root->addChild(a);
  root->insertChild(Xml::createComment("first"), 0);
  a->setAttribute("q", "x\"<&");
  a->addChild(Xml::createPCData("1 < 2"));
  root->addChild(Xml::createCData("]x["));
  // Quotes, < and & are escaped in the attribute and < in the text, but a CDATA section is written
  // raw. The comment comes first because it was inserted at index 0, after a had been added.
  EXPECT_EQ(doc->toString(), "<root><!--first--><a q=\"x&quot;&lt;&amp;\">1 &lt; 2</a><![CDATA[]x[]]></root>");
  a->removeAttribute("q");
  EXPECT_FALSE(a->hasAttribute("q"));
  EXPECT_TRUE(root->removeChild(a));
  // The second removal finds that a is no longer a child and returns false instead of failing.
  EXPECT_FALSE(root->removeChild(a));
  EXPECT_EQ(a->parent(), nullptr);
  // Adding a node moves it from its old parent.
  auto b = Xml::createElement("b");
  root->addChild(b);
  a->addChild(b);
  EXPECT_EQ(root->elementsNamed("b")->size(), 0u);
  EXPECT_EQ(b->parent(), a);
}

// A node's handle keeps its whole store: a node taken out of its tree, or whose document is
// gone, stays whole; putting trees of two stores together keeps both alive through either.
TEST(Xml, HandlesKeepTheirNodesWhateverHappensToTheTree) {
  auto doc = Xml::parse("<r><a k=\"v\"><b>t</b></a><c/></r>");
  auto a = doc->firstElement()->firstElement();
  // A weak_ptr watches the document's store without keeping it alive, so it shows when the last
  // handle has gone.
  std::weak_ptr<Xml> watch = doc;
  doc.reset();
  EXPECT_FALSE(watch.expired());  // a's handle holds the document's store
  EXPECT_EQ(a->parent()->parent()->nodeType(), Xml::Document);
  auto r = a->parent();
  EXPECT_TRUE(r->removeChild(a));
  // With r released, a is the one handle left, and the removed node must still be whole.
  r.reset();
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(a->toString(), "<a k=\"v\"><b>t</b></a>");

  auto other = Xml::parse("<p><q/></p>");
  auto q = other->firstElement()->firstElement();
  q->addChild(a);  // joins the stores
  other.reset();
  EXPECT_EQ(a->parent(), q);
  // From a, one step up is q and two are p. The variable for the document was reset above, yet its
  // tree is still reached through a.
  EXPECT_EQ(a->parent()->parent()->toString(), "<p><q><a k=\"v\"><b>t</b></a></q></p>");
  q.reset();
  EXPECT_EQ(a->parent()->parent()->parent()->toString(), "<p><q><a k=\"v\"><b>t</b></a></q></p>");
  a.reset();
  // a was the last handle to the joined stores, so releasing it frees the first document too; a
  // cycle between stores would keep it alive.
  EXPECT_TRUE(watch.expired());
}

TEST(Xml, ErrorsSayWhatAndWhere) {
  // Lines and columns count from 1. In the first case column 9 is the name inside </a>, where it
  // fails to match b; in the second, column 6 is the 1 where a quote should open. A repeated
  // attribute is reported at its element's name.
  const std::pair<const char*, const char*> cases[] = {
      {"<a><b></a>", "Invalid XML at line 1, column 9: Start-end tags mismatch"},
      {"<a>\n<b x=1/></a>", "Invalid XML at line 2, column 6: Error parsing element attribute"},
      {"<a>\n\n  <b>", "Invalid XML at line 3, column 5: Start-end tags mismatch"},
      {"<a>\n <b x=\"1\" x=\"2\"/></a>", "Invalid XML at line 2, column 3: Attribute repeated on element b"},
      {"<a></a>\n<", "Invalid XML at line 2, column 1: Could not determine tag type"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(errorOf([&] { Xml::parse(text); }), message) << text;

  std::string deep;
  // The loop includes kMaxDepth itself, so it opens one element more than the limit allows.
  for (int i = 0; i <= Xml::kMaxDepth; ++i) deep += "<a>";
  for (int i = 0; i <= Xml::kMaxDepth; ++i) deep += "</a>";
  EXPECT_EQ(errorOf([&] { Xml::parse(deep); }), "Invalid XML: elements nest deeper than 1000 levels");

  auto e = Xml::createElement("e");
  auto text = Xml::createPCData("t");
  EXPECT_EQ(errorOf([&] { e->addChild(e); }), "A node cannot be added to itself or its descendants");
  auto child = Xml::createElement("c");
  e->addChild(child);
  // e is the parent of child, so adding it below would close a cycle with no root.
  EXPECT_EQ(errorOf([&] { child->addChild(e); }), "A node cannot be added to itself or its descendants");
  EXPECT_EQ(errorOf([&] { text->addChild(child); }), "A PCData node has no children");
  EXPECT_EQ(errorOf([&] { text->nodeName(); }), "nodeName needs an Element, not a PCData");
  EXPECT_EQ(errorOf([&] { e->nodeValue(); }), "nodeValue needs a text node, not a Element");
  EXPECT_EQ(errorOf([&] { text->attribute("x"); }), "get needs an Element, not a PCData");
}

TEST(Xml, AVeryDeepTreeIsReleasedWithoutExhaustingTheStack) {
  auto root = Xml::createElement("r");
  // Follows the deepest node, so each new element is added at the bottom and the tree becomes a
  // single chain.
  auto at = root;
  for (int i = 0; i < 1'000'000; ++i) {
    auto next = Xml::createElement("e");
    at->addChild(next);
    at = next;
  }
  EXPECT_EQ(errorOf([&] { root->toString(); }), "Cannot write XML: elements nest deeper than 1000 levels");
  // This handle also keeps the whole chain alive, so it has to go first for the next line to do
  // the release.
  at.reset();
  root.reset();  // a recursive release would overflow the stack here
}

}  // namespace
}  // namespace brindle::sys
