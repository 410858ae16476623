/*
 * Checks how a text field draws, measures, formats, edits, scrolls and answers scripts, by
 * comparing rendered pixels and reported numbers. The helpers build a field in one monospaced
 * font, so widths can be predicted from character counts. Drawing tests put an object on the
 * shared stage, render a frame, read the pixels back and take the object off again. Because the
 * stage and the focus outlive a single test, the fixture resets the stage colour before and the
 * focus after each one. Many expected values rest on a default box of 100 by 100 and a gutter of 2
 * pixels on each side.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/Convert.h"
#include "platform/display/text/Font.h"
#include "platform/display/window/Lib.h"
#include "platform/display/events/TextEvent.h"
#include "platform/display/text/TextField.h"

namespace brindle::display {
namespace {

constexpr const char* kMono = "DejaVu Sans Mono";

// Adds up the three channels, so hue does not matter: 0x808080 gives 384 and is dark, 0xA0A0A0
// gives exactly 480 and is not, while pure red or blue gives 255 and counts as ink.
bool dark(uint32_t rgb) {
  int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return r + g + b < 3 * 160;  // anti-aliased edges count once they are clearly inked
}

// Sets only font, size and colour. Whatever else the format can hold keeps its initial state,
// which lets tests apply it over existing text and see what survives.
TextFormatPtr format(const std::string& font, double size, int64_t color = 0) {
  auto f = std::make_shared<TextFormat>();
  f->font = font;
  f->size = size;
  f->color = color;
  return f;
}

// The default format goes in before the text because new text takes the default in force at that
// moment. The box is left at its default size.
TextFieldPtr field(const std::string& text, double size = 16) {
  auto tf = std::make_shared<TextField>();
  tf->setDefaultTextFormat(format(kMono, size));
  tf->setText(text);
  return tf;
}

class TextFieldTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. The path is relative, so the tests must be started from a
  // folder that holds assets/fonts, and the loaded face must report the name the helpers ask for.
  static void SetUpTestSuite() {
    EXPECT_EQ(Font::loadFontFile("assets/fonts/DejaVuSansMono.ttf"), kMono);
  }
  // A white stage makes every dark pixel attributable to the object drawn.
  void SetUp() override { Lib::stage()->color = 0xFFFFFF; }
  // The focus is global, so a field left focused would carry over into the next test.
  void TearDown() override { Lib::setFocus(nullptr); }

  struct Ink {
    int inside = 0, outside = 0;
  };
  // Draws `object` on the stage and counts the dark pixels inside `box` (stage coordinates)
  // and in a band of 20 pixels around it.
  Ink draw(const DisplayObjectPtr& object, double x, double y, double w, double h) {
    // The object is on the stage only for this one frame. It is removed again below, so successive
    // calls do not see each other's ink.
    Lib::stage()->addChild(object);
    Lib::renderNow();
    Ink ink;
    // The lower bound is clamped to 0 so that no negative pixel is read. For a box at x = 40.5
    // with width 100 the columns run from 20 up to 159.
    for (int py = std::max(0, int(y) - 20); py < int(y + h) + 20; ++py) {
      for (int px = std::max(0, int(x) - 20); px < int(x + w) + 20; ++px) {
        if (!dark(Lib::pixel(px, py))) continue;
        // A pixel the box covers only in part counts as inside: with x = 40.5 and width 100,
        // columns 40 to 140 are inside and 39 and 141 are outside.
        bool in = px >= std::floor(x) && px < std::ceil(x + w) && py >= std::floor(y) &&
                  py < std::ceil(y + h);
        ++(in ? ink.inside : ink.outside);
      }
    }
    Lib::stage()->removeChild(object);
    return ink;
  }
};

TEST_F(TextFieldTest, DrawsItsTextInsideItsBoxOnly) {
  struct Case {
    const char* name;
    std::function<void(TextField&)> setup;
  };
  // Each setup changes something that could let ink escape the box: heavier glyphs, a box smaller
  // than its text, a border on the edge, scaling, or a height that follows the wrapped lines.
  const Case cases[] = {
      {"plain", [](TextField&) {}},
      {"bold html", [](TextField& t) { t.setHtmlText("<b>Bold</b> text"); }},
      {"clipped by a small box",
       [](TextField& t) {
         t.setWidth(30);
         t.setHeight(12);
       }},
      {"bordered", [](TextField& t) { t.setBorder(true); }},
      {"scaled",
       [](TextField& t) {
         t.setScaleX(2);
         t.setScaleY(1.5);
       }},
      {"word-wrapped and auto-sized",
       [](TextField& t) {
         t.setWordWrap(true);
         t.setMultiline(true);
         t.setWidth(60);
         t.setAutoSize("left");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tf = field("Hello, text");
    // The half pixel makes the box edges fall between pixels, which exercises the rounding in
    // draw().
    tf->setX(40.5);
    tf->setY(30);
    c.setup(*tf);
    // Width and height are read after the setup has run, so the measured area follows a case that
    // resizes, scales or auto-sizes the field.
    Ink ink = draw(tf, 40.5, 30, tf->width(), tf->height());
    EXPECT_GT(ink.inside, 20);
    EXPECT_EQ(ink.outside, 0);
  }

  // Numbers out of range from a script spoil neither the field nor what is drawn after it.
  auto wild = field("Hello");
  // NaN and huge values enter by each route: a format object, markup attributes and the box width.
  auto f = std::make_shared<TextFormat>();
  f->leftMargin = std::nan("");
  f->letterSpacing = 1e300;
  f->size = 1e300;
  f->tabStops = std::vector<double>{std::nan(""), 1e300};
  wild->setTextFormat(f);
  wild->setHtmlText("<font size='1e308' letterspacing='-1e308'>Hello</font>\tthere");
  wild->setWidth(1e300);
  // This field stays on the stage while the next one is drawn, so both are rendered in the same
  // frame and damage from the first would show in the second.
  Lib::stage()->addChild(wild);
  auto after = field("After");
  after->setY(300);
  EXPECT_GT(draw(after, 0, 300, 100, 100).inside, 20);
  Lib::stage()->removeChild(wild);
}

TEST_F(TextFieldTest, ColoursTextAndBackgroundAndStartsTwoPixelsIn) {
  auto tf = field("");
  tf->setHtmlText("<font color='#FF0000'>RRRR</font>");
  tf->setBackground(true);
  tf->setBackgroundColor(0x0000FF);
  tf->setAutoSize("left");
  // The field keeps its default position, so stage pixels and field coordinates are the same in
  // the checks below.
  Lib::stage()->addChild(tf);
  Lib::renderNow();
  EXPECT_EQ(Lib::pixel(1, 1), 0x0000FFu);  // the gutter shows the background only
  int red = 0;
  for (int y = 0; y < tf->height(); ++y) {
    for (int x = 0; x < tf->width(); ++x) {
      uint32_t p = Lib::pixel(x, y);
      // High red with low green singles out the glyphs: the blue background has no red, and the
      // white stage has full green.
      if (((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 60) ++red;
    }
  }
  EXPECT_GT(red, 20);
  // Two pixels past the right edge the stage is white again, so the background ends with the box.
  EXPECT_EQ(Lib::pixel(int(tf->width()) + 2, 5), 0xFFFFFFu);
  Lib::stage()->removeChild(tf);
}

TEST_F(TextFieldTest, MetricsFollowTheText) {
  // The fields differ only in their text, so each ratio below isolates one effect: four characters
  // against one for width, two lines against one for height.
  auto one = field("a"), four = field("aaaa"), two = field("a\nb"), empty = field("");
  EXPECT_GT(one->textWidth(), 5);
  EXPECT_NEAR(four->textWidth(), 4 * one->textWidth(), 1.0);  // a monospaced font
  EXPECT_NEAR(two->textHeight(), 2 * one->textHeight(), 1.0);
  EXPECT_EQ(one->numLines(), 1);
  EXPECT_EQ(two->numLines(), 2);
  EXPECT_EQ(empty->textWidth(), 0);
  EXPECT_EQ(empty->numLines(), 1);
  EXPECT_NEAR(empty->textHeight(), one->textHeight(), 0.01);  // an empty line still has a height
  // Twice the font size should give about twice the line height; 1.8 leaves room for rounded
  // metrics.
  EXPECT_GT(field("a", 32)->textHeight(), 1.8 * one->textHeight());
  // The box stays 100 by 100 whatever the text.
  EXPECT_EQ(four->width(), 100);
  EXPECT_EQ(four->height(), 100);
}

TEST_F(TextFieldTest, AutoSizeFitsTheBoxAndKeepsTheNamedEdge) {
  struct Case {
    const char* mode;
    double expectedX;  // for a box that was 100 wide at x = 50
  };
  auto probe = field("Some words");
  // The auto-sized box is the text plus a 2 pixel gutter on both sides, hence the 4.
  double w = probe->textWidth() + 4;
  // The difference between the old width of 100 and the new one goes to the right side, to both
  // sides or to the left side. For w = 80 the expected x would be 50, 60 and 70.
  const Case cases[] = {{"left", 50}, {"center", 50 + (100 - w) / 2}, {"right", 50 + 100 - w}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    auto tf = field("Some words");
    tf->setX(50);
    // The position has to be set first, because the edge that stays put is taken from where the
    // box stands when it is resized.
    tf->setAutoSize(c.mode);
    EXPECT_NEAR(tf->width(), w, 0.01);
    EXPECT_NEAR(tf->height(), tf->textHeight() + 4, 0.01);
    EXPECT_NEAR(tf->x(), c.expectedX, 0.01);
    Ink ink = draw(tf, tf->x(), tf->y(), tf->width(), tf->height());
    EXPECT_GT(ink.inside, 20);
    EXPECT_EQ(ink.outside, 0);
  }
  // Growing text grows the box; without auto-size the box stays.
  auto tf = field("ab");
  tf->setAutoSize("left");
  double before = tf->width();
  tf->appendText("cdef");
  EXPECT_GT(tf->width(), before);
  // With "none" the box keeps the width it grew to for "abcdef", so even the single "a" leaves it
  // wider than it was for "ab".
  tf->setAutoSize("none");
  tf->setText("a");
  EXPECT_GT(tf->width(), before);
}

TEST_F(TextFieldTest, WordWrapBreaksLinesToTheBox) {
  const std::string text = "the quick brown fox jumps over the lazy dog";
  auto wrapped = field(text);
  wrapped->setMultiline(true);
  wrapped->setWordWrap(true);
  auto single = field(text);
  EXPECT_EQ(single->numLines(), 1);
  EXPECT_GT(single->textWidth(), 100);
  EXPECT_GT(wrapped->numLines(), 3);
  // 96 is the box width of 100 less the two gutters.
  EXPECT_LE(wrapped->textWidth(), 96);
  // Every character is on exactly one line, in order.
  int total = 0;
  for (int i = 0; i < wrapped->numLines(); ++i) {
    // A line's offset equals the summed lengths of the lines before it. The first line, "the quick
    // ", has ten characters including its trailing space, so the second starts at 10.
    EXPECT_EQ(wrapped->getLineOffset(i), total);
    total += wrapped->getLineLength(i);
  }
  EXPECT_EQ(total, wrapped->length());
  EXPECT_EQ(wrapped->getLineText(0), "the quick ");
  // A wider box takes fewer lines; auto-size then follows with the height only.
  int lines = wrapped->numLines();
  wrapped->setWidth(200);
  wrapped->setAutoSize("left");
  EXPECT_LT(wrapped->numLines(), lines);
  EXPECT_EQ(wrapped->width(), 200);
  EXPECT_NEAR(wrapped->height(), wrapped->textHeight() + 4, 0.01);
}

TEST_F(TextFieldTest, HtmlTextFormatsWithoutEverReadingTextAsMarkup) {
  auto plain = field(""), bold = field("");
  plain->setHtmlText("Wide words");
  bold->setHtmlText("<b>Wide words</b>");
  // DejaVu Sans is proportional, unlike kMono, so its bold letters can be wider than the regular
  // ones. The helper does not set bold, so the weight given by the markup has to survive this call
  // for the widths to differ.
  auto mono = format("DejaVu Sans", 16);
  plain->setTextFormat(mono);
  bold->setTextFormat(mono);
  EXPECT_GT(bold->textWidth(), plain->textWidth() + 2);

  struct Case {
    const char* html;
    const char* text;
  };
  // Named, decimal and hexadecimal entities are decoded (65 is A, hex 42 is B), while an unknown
  // entity or an unclosed "<" stays as typed. Paragraphs are joined by one line break, with none
  // after the last.
  const Case cases[] = {
      {"a &lt;b&gt; &amp; &quot;q&quot; &#65;&#x42; &unknown;", "a <b> & \"q\" AB &unknown;"},
      {"<span foreground='red'>x</span>", "x"},
      {"1 < 2 and <notatag", "1 < 2 and <notatag"},
      {"<p>one</p><p>two</p>", "one\ntwo"},
      {"a<br>b<BR/>c", "a\nb\nc"},
      {"<font face='Nope' size='+4' color='#00FF00'>g</font><img src='x.png'>", "g"},
      {"<!-- hidden -->shown", "shown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    auto tf = field("");
    tf->setMultiline(true);
    tf->setHtmlText(c.html);
    EXPECT_EQ(tf->text(), c.text);
  }

  // Text that looks like markup is only text, in both directions.
  auto literal = field("<b>not bold</b> & <span size='99999'>");
  // All 37 characters count, brackets included, because setText() and the helper built on it do
  // not parse markup.
  EXPECT_EQ(literal->length(), 37);
  EXPECT_EQ(literal->getTextFormat()->bold, false);
  auto copy = field("");
  // This only gives the same text back if htmlText() escapes "<" and "&"; otherwise the parser
  // would take them for tags.
  copy->setHtmlText(literal->htmlText());
  EXPECT_EQ(copy->text(), literal->text());

  // Formats survive a round trip through htmlText.
  auto rich = field("");
  rich->setMultiline(true);
  rich->setHtmlText(
      "<p align='center'><font size='20' color='#123456'>big</font> <i>it</i></p><p>two</p>");
  auto again = field("");
  again->setMultiline(true);
  again->setHtmlText(rich->htmlText());
  EXPECT_EQ(again->text(), "big it\ntwo");
  // In "big it\ntwo" the range 0 to 3 is "big", 4 to 6 is "it", and 7 is the first character of
  // the second paragraph, which must not inherit the centring of the first.
  EXPECT_EQ(again->getTextFormat(0, 3)->size, 20);
  EXPECT_EQ(again->getTextFormat(0, 3)->color, 0x123456);
  EXPECT_EQ(again->getTextFormat(4, 6)->italic, true);
  EXPECT_EQ(again->getTextFormat(0, 1)->align(), "center");
  EXPECT_EQ(again->getTextFormat(7, 8)->align(), "left");
  // <p> and <br> break lines only in multiline fields.
  auto single = field("");
  single->setHtmlText("<p>one</p><p>two</p>");
  EXPECT_EQ(single->text(), "onetwo");
}

TEST_F(TextFieldTest, FormatsApplyToRangesAndParagraphs) {
  auto tf = field("alpha beta\ngamma");
  auto red = std::make_shared<TextFormat>();
  red->color = 0xFF0000;
  // Ranges include the begin and exclude the end. In "alpha beta\ngamma", 6 to 10 is exactly
  // "beta", index 10 is the line break and "gamma" runs from 11 to 16.
  tf->setTextFormat(red, 6, 10);
  EXPECT_EQ(tf->getTextFormat(6, 10)->color, 0xFF0000);
  EXPECT_EQ(tf->getTextFormat(0, 5)->color, 0);
  EXPECT_FALSE(tf->getTextFormat()->color.has_value());  // differs within the text
  EXPECT_EQ(tf->getTextFormat()->font, kMono);           // the same everywhere
  EXPECT_EQ(tf->getTextFormat(7)->color, 0xFF0000);      // one character

  // Paragraph properties take whole paragraphs.
  auto right = std::make_shared<TextFormat>();
  right->setAlign("right");
  // The range holds a single character, yet the alignment must reach the whole first paragraph, 0
  // to 11, and stop before the second.
  tf->setTextFormat(right, 2, 3);
  EXPECT_EQ(tf->getTextFormat(0, 11)->align(), "right");
  EXPECT_EQ(tf->getTextFormat(11, 16)->align(), "left");
  // Right-aligned lines end at the box's right edge.
  auto box = tf->getCharBoundaries(9);
  // Character 9 is the last letter of "beta", so its right side should touch the right gutter at
  // 98.
  EXPECT_NEAR(box->x + box->width, 100 - 2, 1.0);

  // Appended and typed text joins the format before it; new text takes the default.
  tf->appendText("!");
  // The "!" lands at index 16 after uncoloured "gamma". It is then painted red, so the "?" at
  // index 17 has red before it and takes it over.
  EXPECT_EQ(tf->getTextFormat(16)->color, 0);
  tf->setTextFormat(red, 16, 17);
  tf->appendText("?");
  EXPECT_EQ(tf->getTextFormat(17)->color, 0xFF0000);
  tf->setText("fresh");
  EXPECT_EQ(tf->getTextFormat()->color, 0);
  EXPECT_EQ(tf->getTextFormat()->align(), "left");
  // Setting the text colour changes both the present text and the default format, so text set
  // later has this colour too.
  tf->setTextColor(0x00FF00);
  EXPECT_EQ(tf->getTextFormat()->color, 0x00FF00);
  EXPECT_EQ(tf->defaultTextFormat()->color, 0x00FF00);

  // The text is now "fresh", five characters long: the pairs are a negative begin, an end before
  // the begin, and an end past the text.
  for (auto [b, e] : {std::pair{-2, 3}, {3, 2}, {0, 99}}) {
    EXPECT_THROW(tf->setTextFormat(red, b, e), Error);
    EXPECT_THROW(tf->getTextFormat(b, e), Error);
  }
  EXPECT_THROW(tf->setTextFormat(nullptr), Error);
  EXPECT_THROW(TextFormat().setAlign("middle"), Error);
}

TEST_F(TextFieldTest, TypedTextEditsAtTheCaretAndReportsChanges) {
  enum Op { Type, Key, ShiftKey, CtrlKey };
  // A Type step uses only the text, the other kinds use only the key code.
  struct Step {
    Op op;
    std::string text;
    int key = 0;
  };
  struct Case {
    const char* name;
    // May be empty. The loop tests it before the call, since calling an empty std::function
    // throws.
    std::function<void(TextField&)> setup;
    std::vector<Step> steps;
    const char* text;
    // Counted in characters, not bytes: "héllo" leaves the caret at 5 although é takes two bytes
    // in UTF-8.
    int caret;
    // The number of change events. A step that alters the text counts once however many characters
    // it adds; caret moves and refused input count nothing.
    int changes;
  };
  // In "backspace and delete", two moves left put the caret at 2 in "abcd"; backspace removes b,
  // delete removes c, leaving "ad" with the caret at 1 after three changes. With maxChars 4, "abc"
  // leaves room for only the d of "defg", and the later "h" changes nothing. With maxChars 3, the
  // selected c frees one place, so only the X of "XY" fits.
  const Case cases[] = {
      {"typing", {}, {{Type, "héllo"}}, "héllo", 5, 1},
      {"backspace and delete",
       {},
       {{Type, "abcd"}, {Key, "", 37}, {Key, "", 37}, {Key, "", 8}, {Key, "", 46}},
       "ad",
       1,
       3},
      {"home inserts first, end last",
       {},
       {{Type, "bc"}, {Key, "", 36}, {Type, "a"}, {Key, "", 35}, {Type, "d"}},
       "abcd",
       4,
       3},
      {"a selection is replaced",
       {},
       {{Type, "abcdef"}, {ShiftKey, "", 37}, {ShiftKey, "", 37}, {Type, "X"}},
       "abcdX",
       5,
       2},
      {"select all and delete", {}, {{Type, "abc"}, {CtrlKey, "", 65}, {Key, "", 8}}, "", 0, 2},
      {"ctrl+backspace takes a word", {}, {{Type, "one two"}, {CtrlKey, "", 8}}, "one ", 4, 2},
      {"nothing to delete changes nothing", {}, {{Key, "", 8}, {Key, "", 46}}, "", 0, 0},
      {"maxChars",
       [](TextField& t) { t.maxChars = 4; },
       {{Type, "abc"}, {Type, "defg"}, {Type, "h"}},
       "abcd",
       4,
       2},
      {"maxChars counts the replaced selection",
       [](TextField& t) { t.maxChars = 3; },
       {{Type, "abc"}, {ShiftKey, "", 37}, {Type, "XY"}},
       "abX",
       3,
       2},
      {"restrict to digits",
       [](TextField& t) { t.setRestrict("0-9"); },
       {{Type, "a1b2"}, {Type, "x"}},
       "12",
       2,
       1},
      {"restrict turns the case",
       [](TextField& t) { t.setRestrict("A-Z "); },
       {{Type, "ab C!"}},
       "AB C",
       4,
       1},
      {"restrict excludes",
       [](TextField& t) { t.setRestrict("^aeiou"); },
       {{Type, "banana split"}},
       "bnn splt",
       8,
       1},
      {"single-line fields drop line breaks", {}, {{Type, "a\nb"}, {Key, "", 13}}, "ab", 2, 1},
      {"enter breaks lines in multiline fields",
       [](TextField& t) { t.setMultiline(true); },
       {{Type, "a"}, {Key, "", 13}, {Type, "b"}, {Key, "", 38}, {Type, "0"}},
       "a0\nb",
       2,
       4},
      {"a dynamic field takes no typing",
       [](TextField& t) { t.setType("dynamic"); },
       {{Type, "abc"}, {Key, "", 8}},
       "",
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tf = field("");
    // Comes before the setup so that the dynamic case can override it.
    tf->setType("input");
    if (c.setup) c.setup(*tf);
    int changes = 0;
    tf->addEventListener("change", fn([&](const Value&) { ++changes; }));
    for (const Step& s : c.steps) {
      // The handlers are called directly, so these cases need neither the focus nor a place on the
      // stage.
      if (s.op == Type) tf->handleTextInput(s.text);
      if (s.op != Type) tf->handleKeyDown(s.key, s.op == ShiftKey, s.op == CtrlKey);
    }
    EXPECT_EQ(tf->text(), c.text);
    EXPECT_EQ(tf->caretIndex(), c.caret);
    EXPECT_EQ(changes, c.changes);
  }
}

TEST_F(TextFieldTest, InputShowsCaretAndSelectionWhileFocusedAndMayBeRefused) {
  auto tf = field("");
  tf->setType("input");
  // A listener that prevents the default of textInput keeps the text out of the field. Only "no"
  // is refused, which shows that other input still passes.
  tf->addEventListener("textInput", fn([](const Value& e) {
                         auto event = e.as<TextEvent>();
                         if (event->text == "no") event->preventDefault();
                       }));
  tf->handleTextInput("no");
  EXPECT_EQ(tf->text(), "");
  tf->handleTextInput("yes");
  EXPECT_EQ(tf->text(), "yes");

  auto empty = field("");
  empty->setType("input");
  // An empty input field without the focus leaves no ink at all, so whatever appears after
  // focusing is the caret.
  EXPECT_EQ(draw(empty, 0, 0, 100, 100).inside, 0);
  // Clears a redraw request left from the steps above, so that the check after setFocus() can only
  // be satisfied by the focus change.
  takeInvalidation();
  Lib::setFocus(empty);
  EXPECT_TRUE(isInvalidated());                      // the next frame shows
  EXPECT_GT(draw(empty, 0, 0, 100, 100).inside, 5);  // the caret

  auto sel = field("select");
  // Selects all six characters. The selection exists before the focus arrives, and only its
  // drawing depends on the focus.
  sel->setSelection(0, 6);
  Ink unfocused = draw(sel, 0, 0, 100, 100);
  Lib::setFocus(sel);
  Ink focused = draw(sel, 0, 0, 100, 100);
  EXPECT_GT(focused.inside, unfocused.inside * 2);  // black boxes behind white text
  EXPECT_EQ(focused.outside, 0);
}

TEST_F(TextFieldTest, ThePointerPlacesTheCaretAndSelects) {
  auto tf = field("one two three");
  tf->setWidth(300);
  tf->setX(50);
  tf->setY(40);
  Lib::stage()->addChild(tf);
  // Boundaries are relative to the field, so its position (50, 40) is added. A quarter of the
  // width lies in the left half of the character, where a press puts the caret before it rather
  // than after it.
  auto at = [&](int i) {  // the stage point on the left half of character i
    auto box = tf->getCharBoundaries(i);
    return std::pair{50 + box->x + box->width * 0.25, 40 + box->y + box->height / 2};
  };
  auto [x4, y4] = at(4);
  auto [x7, y7] = at(7);
  Lib::injectMouse("mouseDown", x4, y4, true);
  EXPECT_EQ(tf->caretIndex(), 4);
  // The last argument says whether the button is held. Dragging from character 4 to character 7
  // selects 4 to 7, the word "two".
  Lib::injectMouse("mouseMove", x7, y7, true);
  Lib::injectMouse("mouseUp", x7, y7, false);
  EXPECT_EQ(tf->selectionBeginIndex(), 4);
  EXPECT_EQ(tf->selectionEndIndex(), 7);
  Lib::injectMouse("mouseMove", x4, y4, false);  // no button: the selection stays
  EXPECT_EQ(tf->selectionEndIndex(), 7);
  auto [x10, y10] = at(10);
  // Two presses at the same point with no pause make a double click. Character 10 lies in "three",
  // which spans 8 to 13.
  for (int i = 0; i < 2; ++i) {
    Lib::injectMouse("mouseDown", x10, y10, true);
    Lib::injectMouse("mouseUp", x10, y10, false);
  }
  EXPECT_EQ(tf->selectionBeginIndex(), 8);  // a double click takes the word
  EXPECT_EQ(tf->selectionEndIndex(), 13);
  // A field that is not selectable ignores the pointer.
  tf->setSelectable(false);
  Lib::injectMouse("mouseDown", x4, y4, true);
  Lib::injectMouse("mouseUp", x4, y4, false);
  EXPECT_EQ(tf->selectionBeginIndex(), 8);
  Lib::stage()->removeChild(tf);
  // Parks the pointer far from the top left area, where the tests place their fields.
  Lib::injectMouse("mouseMove", 799, 599, false);
}

TEST_F(TextFieldTest, LinesCharactersAndScrolling) {
  auto tf = field("ab\ncd\nef\ngh\nij\nkl\nmn\nop");
  tf->setHeight(60);
  EXPECT_EQ(tf->numLines(), 8);
  EXPECT_EQ(tf->getLineText(1), "cd\n");
  EXPECT_EQ(tf->getLineIndexOfChar(4), 1);
  // A character index outside the text gives -1, whereas a line index outside 0 to 7 throws.
  EXPECT_EQ(tf->getLineIndexOfChar(99), -1);
  EXPECT_THROW(tf->getLineText(8), Error);
  EXPECT_THROW(tf->getLineOffset(-1), Error);

  // Characters 0 and 1 are neighbours on the first line, and character 3 starts the second, so the
  // three boxes check both the advance and the line height.
  auto a = tf->getCharBoundaries(0), b = tf->getCharBoundaries(1), c = tf->getCharBoundaries(3);
  EXPECT_NEAR(a->x, 2, 0.01);
  EXPECT_NEAR(a->y, 2, 0.01);
  EXPECT_NEAR(b->x, a->x + a->width, 0.01);
  EXPECT_NEAR(c->y, a->y + a->height, 0.5);
  EXPECT_EQ(tf->getCharBoundaries(-1), nullptr);
  EXPECT_EQ(tf->getCharIndexAtPoint(b->x + 1, b->y + 1), 1);
  EXPECT_EQ(tf->getCharIndexAtPoint(99, 5), -1);

  EXPECT_EQ(tf->scrollV(), 1);
  EXPECT_GT(tf->maxScrollV(), 1);
  EXPECT_LT(tf->bottomScrollV(), 8);
  int scrolls = 0;
  tf->addEventListener("scroll", fn([&](const Value&) { ++scrolls; }));
  // An excessive value is clamped to the last scroll position, and the whole jump raises a single
  // scroll event.
  tf->setScrollV(99);
  EXPECT_EQ(tf->scrollV(), tf->maxScrollV());
  EXPECT_EQ(tf->bottomScrollV(), 8);
  EXPECT_EQ(scrolls, 1);
  // scrollV counts lines from 1 and getLineOffset() from 0, hence the minus one. Boundaries take
  // scrolling into account: the top visible line starts at the gutter.
  EXPECT_NEAR(tf->getCharBoundaries(tf->getLineOffset(tf->scrollV() - 1))->y, 2, 0.01);
  Ink ink = draw(tf, 0, 0, 100, 60);
  EXPECT_GT(ink.inside, 20);
  EXPECT_EQ(ink.outside, 0);

  // An input field scrolls to keep the caret in sight.
  auto input = field("");
  input->setType("input");
  input->setWidth(40);
  input->handleTextInput("a long line of typing");
  EXPECT_GT(input->scrollH(), 0);
  EXPECT_EQ(input->scrollH(), input->maxScrollH());
  // Key 36 is Home: the caret returns to the start and the view follows it back to 0.
  input->handleKeyDown(36, false, false);
  EXPECT_EQ(input->scrollH(), 0);
}

TEST_F(TextFieldTest, ScriptsSeeTheBoxAndGetClearErrors) {
  // Builds the field through its class info and reaches members by name, the way a script does,
  // instead of through the C++ methods.
  ObjectPtr tf = TextField::staticClassInfo().construct({});
  tf->set("text", Value("script"));
  tf->set("width", Value(250));
  tf->set("height", Value(40));
  EXPECT_EQ(tf->get("width").toFloat(), 250);
  EXPECT_EQ(tf->get("scaleX").toFloat(), 1);  // sized, not scaled
  EXPECT_EQ(tf->get("length").toInt(), 6);
  auto bounds = std::static_pointer_cast<DisplayObject>(tf)->getBounds(nullptr);
  EXPECT_EQ(bounds->width, 250);
  tf->call("setSelection", std::vector<Value>{1, 3});
  EXPECT_EQ(tf->get("selectionBeginIndex").toInt(), 1);
  EXPECT_EQ(tf->get("selectionEndIndex").toInt(), 3);
  tf->call("setTextFormat", std::vector<Value>{Value(format(kMono, 30))});
  EXPECT_EQ(tf->call("getTextFormat", {}).as<TextFormat>()->size, 30);
  tf->set("displayAsPassword", Value(true));
  // Password display affects only what is shown; the text read back is still the real one.
  EXPECT_EQ(tf->get("text").toString(), "script");

  struct Case {
    const char* name;
    Value value;
    const char* message;
  };
  const Case cases[] = {
      {"autoSize", "middle", "Parameter autoSize must be one of the accepted values."},
      {"type", "output", "Parameter type must be one of the accepted values."},
      {"antiAliasType", "best", "Parameter antiAliasType must be one of the accepted values."},
      {"defaultTextFormat", Value(), "Parameter format must be non-null."},
  };
  for (const Case& c : cases) {
    // A try block is used because the exact message matters, not just the throw. ADD_FAILURE()
    // catches a setter that accepts the value.
    try {
      tf->set(c.name, c.value);
      ADD_FAILURE() << c.name;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // An end before the begin is refused and leaves the text whole, as the next replacement shows.
  EXPECT_THROW(tf->call("replaceText", std::vector<Value>{4, 2, "x"}), Error);
  tf->call("replaceText", std::vector<Value>{0, 1, "S"});
  EXPECT_EQ(tf->get("text").toString(), "Script");
  // Bytes that are not UTF-8 never reach the layout.
  tf->set("text", Value(std::string("a\xFF\0b", 4)));
  // Both the byte FF and the zero byte come back as U+FFFD, encoded EF BF BD. The literal is split
  // because a "b" right after \xBD would be read as another hex digit.
  EXPECT_EQ(tf->get("text").toString(),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(tf->get("numLines").toInt(), 1);
}

}  // namespace
}  // namespace brindle::display
