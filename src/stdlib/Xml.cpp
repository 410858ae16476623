/*
 * Holds XML as a tree of nodes that scripts can parse, change and write back. Nodes belong to an
 * XmlStore and link to one another by raw pointers; what callers receive are handles that share
 * ownership of the store. Parsing lets pugixml read the text, then copies its tree into a fresh
 * store, while the create functions start a node in a store of its own. Adding a node goes through
 * adopt, which checks it, takes it from its old parent and joins the stores before the link is
 * made. Writing walks the tree recursively, with a depth limit.
 */
#include "stdlib/Xml.h"

#include <algorithm>

#include <pugixml.hpp>

#include "core/ClassBuilder.h"
#include "stdlib/XmlStore.h"

namespace brindle::sys {

namespace {

const char* typeName(Xml::Type t) {
  // Indexed by the enum's value, so the names must stay in the order of Xml::Type.
  static constexpr const char* kNames[] = {"Element", "PCData", "CData", "Comment",
                                           "DocType", "ProcessingInstruction", "Document"};
  return kNames[t];
}

// A reader turns a written CR (or CR LF) into LF, and in an attribute each of CR, LF and tab
// into a space: those go out as character references, so a text reads back as it was.
void escape(std::string& out, std::string_view text, bool attribute) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      // Escaping this everywhere also keeps the sequence "]]>" out of text, where XML forbids it.
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;
      case '\n':
        if (attribute) {
          out += "&#10;";
          break;
        }
        out += c;
        break;
      case '\t':
        if (attribute) {
          out += "&#9;";
          break;
        }
        out += c;
        break;
      // Attribute values are written between double quotes, so the quote is escaped there; in text
      // it falls through and is written as it is.
      case '"':
        if (attribute) {
          out += "&quot;";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
}

// Line and column (from 1) of a byte offset.
std::pair<size_t, size_t> lineOf(std::string_view text, size_t offset) {
  // An offset past the end, such as a -1 turned into size_t, is taken as the end of the text.
  offset = std::min(offset, text.size());
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return {line, offset - lineStart + 1};
}

// A new node of `store` for a pugixml node, without its children; null for a kind we do not keep.
Xml* convert(XmlStore& store, const pugi::xml_node& n, std::string_view text) {
  switch (n.type()) {
    case pugi::node_element: {
      Xml& x = store.make(Xml::Element, n.name());
      // pugixml accepts repeated attributes, which XML forbids, so they are refused here.
      if (!x.readAttributes(n)) {
        auto [line, column] = lineOf(text, static_cast<size_t>(n.offset_debug()));
        throw Error("Invalid XML at line " + std::to_string(line) + ", column " + std::to_string(column) +
                    ": Attribute repeated on element " + n.name());
      }
      return &x;
    }
    case pugi::node_pcdata: return &store.make(Xml::PCData, n.value());
    case pugi::node_cdata: return &store.make(Xml::CData, n.value());
    case pugi::node_comment: return &store.make(Xml::Comment, n.value());
    case pugi::node_doctype: return &store.make(Xml::DocType, n.value());
    case pugi::node_pi: {
      std::string text = n.name();
      // The space is added only when there is content, so an instruction that is just a target
      // gets no trailing blank.
      if (*n.value()) text += std::string(" ") + n.value();
      return &store.make(Xml::ProcessingInstruction, text);
    }
    case pugi::node_declaration: {
      // The XML declaration is a processing instruction named "xml".
      std::string text = n.name();
      // pugixml has split the declaration into attributes; they are joined again, as in: xml
      // version="1.0".
      for (const pugi::xml_attribute& a : n.attributes())
        text += std::string(" ") + a.name() + "=\"" + a.value() + "\"";
      return &store.make(Xml::ProcessingInstruction, text);
    }
    default: return nullptr;
  }
}

// The handle returned shares ownership of the new store, which therefore outlives this function.
std::shared_ptr<Xml> newNode(Xml::Type type, std::string nameOrValue) {
  auto store = std::make_shared<XmlStore>();
  return store->make(type, std::move(nameOrValue)).handle();
}

std::shared_ptr<Xml> nodeArg(const Value& v) {
  auto x = v.as<Xml>();
  if (!x) throw Error("An Xml node expected, got " + std::string(kindName(v.kind())));
  return x;
}

}  // namespace

const ClassInfo& Xml::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<Xml>("brindle.sys.Xml")
          .property("nodeType", [](Xml& x) { return static_cast<int64_t>(x.nodeType()); })
          .property("nodeName", [](Xml& x) { return x.nodeName(); }, [](Xml& x, const Value& v) { x.setNodeName(Conv<std::string>::from(v)); })
          .property("nodeValue", [](Xml& x) { return x.nodeValue(); }, [](Xml& x, const Value& v) { x.setNodeValue(Conv<std::string>::from(v)); })
          .property("parent", &Xml::parent)
          .method("get", &Xml::attribute)
          .method("set", &Xml::setAttribute)
          .method("exists", &Xml::hasAttribute)
          .method("remove", &Xml::removeAttribute)
          .method("attributes", &Xml::attributes)
          .method("children", &Xml::children)
          .method("elements", &Xml::elements)
          .method("elementsNamed", &Xml::elementsNamed)
          .method("firstChild", &Xml::firstChild)
          .method("firstElement", &Xml::firstElement)
          .method("addChild", [](Xml& x, Args a) { x.addChild(nodeArg(arg<Value>(a, 0))); })
          .method("removeChild", [](Xml& x, Args a) { return x.removeChild(nodeArg(arg<Value>(a, 0))); })
          .method("insertChild", [](Xml& x, Args a) { x.insertChild(nodeArg(arg<Value>(a, 0)), arg<int64_t>(a, 1)); })
          .method("toString", &Xml::toString)
          .staticMethod("parse",
                        [](const Value& text) {
                          if (!text.isString()) throw Error("Xml.parse expects a string");
                          return parse(text.str());
                        })
          .staticMethod("createElement", [](std::string s) { return createElement(std::move(s)); })
          .staticMethod("createPCData", [](std::string s) { return createPCData(std::move(s)); })
          .staticMethod("createCData", [](std::string s) { return createCData(std::move(s)); })
          .staticMethod("createComment", [](std::string s) { return createComment(std::move(s)); })
          .staticMethod("createDocType", [](std::string s) { return createDocType(std::move(s)); })
          .staticMethod("createProcessingInstruction",
                        [](std::string s) { return createProcessingInstruction(std::move(s)); })
          .staticMethod("createDocument", [] { return createDocument(); })
          .build();
  return info;
}

// One string serves every kind: an Element's name, otherwise the text of the node; a Document is
// made with an empty one.
Xml::Xml(Type type, std::string nameOrValue) : type_(type), name_(std::move(nameOrValue)) {}

// Nodes are released with their store, all at once: nothing here recurses.
Xml::~Xml() = default;

std::shared_ptr<Xml> Xml::handle() const {
  // The aliasing constructor makes a pointer to this node that counts as an owner of the store.
  // Holding any one node therefore keeps its parent, children and the rest of the store alive,
  // which the raw links between nodes depend on.
  return std::shared_ptr<Xml>(store_->shared_from_this(), const_cast<Xml*>(this));
}

Object* Xml::keptAliveBy() const noexcept { return store_; }

std::shared_ptr<Xml> Xml::parent() const { return parent_ ? parent_->handle() : nullptr; }

std::shared_ptr<Xml> Xml::parse(std::string_view text) {
  pugi::xml_document doc;
  // The flags keep comments, instructions, the doctype and the declaration, as well as text that
  // is nothing but white space, so that indentation survives being written back.
  unsigned flags = pugi::parse_full | pugi::parse_ws_pcdata;
  pugi::xml_parse_result result = doc.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8);
  if (!result) {
    auto [line, column] = lineOf(text, static_cast<size_t>(result.offset));
    throw Error("Invalid XML at line " + std::to_string(line) + ", column " + std::to_string(column) +
                ": " + result.description());
  }
  // If an error is raised further down, this pointer releases whatever has been built so far.
  auto store = std::make_shared<XmlStore>();
  Xml& root = store->make(Document, "");
  // Depth first without recursion: pugixml reads any depth, and so must this.
  struct Frame {
    pugi::xml_node from;
    Xml* to;
    int depth;
  };
  std::vector<Frame> stack{{doc, &root, 0}};
  while (!stack.empty()) {
    // Frames come off in reverse order, which does no harm: each fills the child list of its own
    // node, and fills it in document order.
    Frame f = std::move(stack.back());
    stack.pop_back();
    // The document is depth 0 and the root element 1. The deepest frame allowed is kMaxDepth - 1,
    // so its children sit at kMaxDepth, which write still accepts; a parsed document can thus
    // always pass the depth check there.
    if (f.depth >= kMaxDepth)
      throw Error("Invalid XML: elements nest deeper than " + std::to_string(kMaxDepth) + " levels");
    // Counted first so the list is allocated once; the count may be slightly high, as kinds that
    // convert skips are included.
    size_t count = 0;
    for (pugi::xml_node c = f.from.first_child(); c; c = c.next_sibling()) ++count;
    f.to->children_.reserve(count);
    for (pugi::xml_node c = f.from.first_child(); c; c = c.next_sibling()) {
      Xml* x = convert(*store, c, text);
      if (!x) continue;
      // Linked directly, without adopt: the node is new and comes from the same store, so it has
      // no old parent and can make no cycle.
      x->parent_ = f.to;
      f.to->children_.push_back(x);
      // Nodes without children get no frame, so leaves do not count towards the depth check.
      if (c.first_child()) stack.push_back({c, x, f.depth + 1});
    }
  }
  return root.handle();
}

std::shared_ptr<Xml> Xml::createElement(std::string name) {
  if (name.empty()) throw Error("An element needs a name");
  return newNode(Element, std::move(name));
}
std::shared_ptr<Xml> Xml::createPCData(std::string text) { return newNode(PCData, std::move(text)); }
std::shared_ptr<Xml> Xml::createCData(std::string text) { return newNode(CData, std::move(text)); }
std::shared_ptr<Xml> Xml::createComment(std::string text) { return newNode(Comment, std::move(text)); }
std::shared_ptr<Xml> Xml::createDocType(std::string text) { return newNode(DocType, std::move(text)); }
std::shared_ptr<Xml> Xml::createProcessingInstruction(std::string text) {
  return newNode(ProcessingInstruction, std::move(text));
}
std::shared_ptr<Xml> Xml::createDocument() { return newNode(Document, ""); }

void Xml::requireElement(const char* what) const {
  if (type_ != Element)
    throw Error(std::string(what) + " needs an Element, not a " + typeName(type_));
}

void Xml::requireContainer() const {
  if (type_ != Element && type_ != Document)
    throw Error(std::string("A ") + typeName(type_) + " node has no children");
}

const std::string& Xml::nodeName() const {
  requireElement("nodeName");
  return name_;
}

void Xml::setNodeName(std::string name) {
  requireElement("nodeName");
  if (name.empty()) throw Error("An element needs a name");
  name_ = std::move(name);
}

const std::string& Xml::nodeValue() const {
  // Every kind but Element and Document keeps text in name_.
  if (type_ == Element || type_ == Document)
    throw Error(std::string("nodeValue needs a text node, not a ") + typeName(type_));
  return name_;
}

void Xml::setNodeValue(std::string value) {
  // Called for its check alone: it raises an error on a node that has no value.
  nodeValue();
  name_ = std::move(value);
}

Value Xml::attribute(const std::string& name) const {
  requireElement("get");
  for (const auto& [k, v] : attributes_) {
    if (k == name) return Value(v);
  }
  // A missing attribute gives null, which tells it apart from one that is present but empty.
  return {};
}

void Xml::setAttribute(const std::string& name, const std::string& value) {
  requireElement("set");
  for (auto& [k, v] : attributes_) {
    if (k == name) {
      // A known name keeps its place and a new one goes last, so names stay unique and are written
      // in the order they were first set.
      v = value;
      return;
    }
  }
  attributes_.emplace_back(name, value);
}

bool Xml::hasAttribute(const std::string& name) const {
  requireElement("exists");
  return std::any_of(attributes_.begin(), attributes_.end(), [&](const auto& a) { return a.first == name; });
}

void Xml::removeAttribute(const std::string& name) {
  requireElement("remove");
  // Removing a name that is not there is no error.
  std::erase_if(attributes_, [&](const auto& a) { return a.first == name; });
}

ArrayPtr Xml::attributes() const {
  requireElement("attributes");
  auto a = Array::make();
  a->items().reserve(attributes_.size());
  // Names only; a script fetches the values with get. The array is a copy, so attributes may be
  // changed while walking it.
  for (const auto& attr : attributes_) a->push(Value(attr.first));
  return a;
}

ArrayPtr Xml::children() const {
  auto a = Array::make();
  a->items().reserve(children_.size());
  // Fetched once and passed for every child, in place of asking the store again each time. The
  // array is a snapshot that later changes to the tree do not affect.
  ObjectPtr owner = store_->shared_from_this();
  for (const Xml* c : children_) a->push(c->handle(owner));
  return a;
}

bool Xml::readAttributes(const pugi::xml_node& n) {
  pugi::xml_attribute first = n.first_attribute();
  // An element without attributes is done at once, with nothing allocated.
  if (!first) return true;
  size_t count = 0;
  for (pugi::xml_attribute a = first; a; a = a.next_attribute()) ++count;
  attributes_.reserve(attributes_.size() + count);
  for (const pugi::xml_attribute& a : n.attributes()) {
    for (const auto& seen : attributes_) {
      // On a repeat the node is left half filled; convert then raises an error and the parse is
      // abandoned.
      if (seen.first == a.name()) return false;
    }
    attributes_.emplace_back(a.name(), a.value());
  }
  return true;
}

ArrayPtr Xml::elements() const {
  auto a = Array::make();
  a->items().reserve(children_.size());
  ObjectPtr owner = store_->shared_from_this();
  for (const Xml* c : children_) {
    // Looks at direct children only, as elementsNamed and firstElement do too.
    if (c->type_ == Element) a->push(c->handle(owner));
  }
  return a;
}

ArrayPtr Xml::elementsNamed(const std::string& name) const {
  auto a = Array::make();
  ObjectPtr owner = store_->shared_from_this();
  for (const Xml* c : children_) {
    if (c->type_ == Element && c->name_ == name) a->push(c->handle(owner));
  }
  return a;
}

std::shared_ptr<Xml> Xml::firstChild() const { return children_.empty() ? nullptr : children_.front()->handle(); }

std::shared_ptr<Xml> Xml::firstElement() const {
  for (const Xml* c : children_) {
    if (c->type_ == Element) return c->handle();
  }
  return nullptr;
}

// Makes x ready to be a child of this node, but leaves putting it into children_ to the caller,
// who chooses the position. All refusals come before the first change, so a rejected node stays
// where it was.
void Xml::adopt(Xml& x) {
  requireContainer();
  if (x.type_ == Document) throw Error("A Document cannot be a child");
  // A node put under itself or one of its descendants would make a cycle. Only a node with
  // children can have descendants, so building a tree downwards never walks up.
  if (&x == this || !x.children_.empty()) {
    // With a holding b and b holding c, adding a to c walks c, b, a and meets a, so it is refused.
    for (const Xml* p = this; p; p = p->parent_) {
      if (p == &x) throw Error("A node cannot be added to itself or its descendants");
    }
  }
  // A node has one parent at most, so adding it elsewhere moves it. Adding it again to the same
  // parent also takes it out first.
  if (x.parent_) x.parent_->detach(x);
  // Must come before the link: raw pointers keep nothing alive, so both nodes have to share a
  // lifetime.
  XmlStore::join(*this, x);
  x.parent_ = this;
}

bool Xml::detach(Xml& x) {
  auto it = std::find(children_.begin(), children_.end(), &x);
  if (it == children_.end()) return false;
  // Only the link is cut. The node keeps its own children and its place in the store, so handles
  // to it go on working and it can be added again.
  x.parent_ = nullptr;
  children_.erase(it);
  return true;
}

void Xml::addChild(const std::shared_ptr<Xml>& x) {
  if (!x) throw Error("A node expected");
  adopt(*x);
  children_.push_back(x.get());
}

void Xml::insertChild(const std::shared_ptr<Xml>& x, int64_t pos) {
  if (!x) throw Error("A node expected");
  adopt(*x);
  // Clamped after adopt, which may have shortened this very list. Moving a to position 3 in a, b,
  // c first leaves b, c, so the position becomes 2 and the result is b, c, a. A negative position
  // means the front.
  pos = std::clamp<int64_t>(pos, 0, static_cast<int64_t>(children_.size()));
  children_.insert(children_.begin() + pos, x.get());
}

// Answers false for null and for a node that is not a direct child.
bool Xml::removeChild(const std::shared_ptr<Xml>& x) { return x && detach(*x); }

void Xml::write(std::string& out, int depth) const {
  // This recurses on the C++ stack, and addChild puts no limit on nesting, so depth is checked
  // here.
  if (depth > kMaxDepth)
    throw Error("Cannot write XML: elements nest deeper than " + std::to_string(kMaxDepth) + " levels");
  switch (type_) {
    case Element:
      out += '<';
      out += name_;
      for (const auto& [k, v] : attributes_) {
        out += ' ';
        out += k;
        out += "=\"";
        escape(out, v, true);
        out += '"';
      }
      // An element without children is written in the short form, so an empty pair of tags read by
      // parse comes back as a single one.
      if (children_.empty()) {
        out += "/>";
        return;
      }
      out += '>';
      for (const Xml* c : children_) c->write(out, depth + 1);
      out += "</";
      out += name_;
      out += '>';
      return;
    case PCData: escape(out, name_, false); return;
    // The content from here to the instructions goes out unescaped, because character references
    // have no meaning inside these constructs.
    case CData: out += "<![CDATA[" + name_ + "]]>"; return;
    case Comment: out += "<!--" + name_ + "-->"; return;
    case DocType: out += "<!DOCTYPE " + name_ + ">"; return;
    case ProcessingInstruction: out += "<?" + name_ + "?>"; return;
    case Document:
      // A Document has no markup of its own, yet it takes up one level of depth.
      for (const Xml* c : children_) c->write(out, depth + 1);
      return;
  }
}

std::string Xml::toString() const {
  std::string out;
  // Depth counts from the node asked, not from the top of its tree.
  write(out, 0);
  return out;
}

}  // namespace brindle::sys
