/*
 * Checks how fonts are registered, looked up by name and style, replaced, refused and removed,
 * through direct calls and through the class info that scripts use. Which font a text field really
 * uses is judged from the outside: the field is drawn on the shared stage and its pixels, text
 * width or number of dark pixels are compared. Registrations are held apart from the Font objects,
 * so the tests register under different names and take those registrations back when done.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Convert.h"
#include "platform/display/window/Assets.h"
#include "platform/display/text/Font.h"
#include "platform/display/window/Lib.h"
#include "platform/display/text/TextField.h"

namespace brindle::display {
namespace {

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value. With
// a missing asset the test therefore goes on with null.
BytesPtr fontData(const char* file) {
  BytesPtr bytes = Assets::getBytes(std::string("assets/fonts/") + file);
  EXPECT_TRUE(bytes) << file;
  return bytes;
}

// The pixels of a field showing "iiiiiiii" in the font named `name`, and its text width.
struct Rendering {
  std::vector<uint32_t> pixels;
  double textWidth;
};

Rendering render(const std::string& name, bool bold = false) {
  auto tf = std::make_shared<TextField>();
  auto f = std::make_shared<TextFormat>();
  f->font = name;
  f->size = 20;
  f->bold = bold;
  tf->setDefaultTextFormat(f);
  // Eight narrow letters set the fonts apart: a monospaced face gives each a full cell, a
  // proportional one far less.
  tf->setText("iiiiiiii");
  tf->setWidth(200);
  Lib::stage()->addChild(tf);
  Lib::renderNow();
  Rendering r{{}, tf->textWidth()};
  // Reads 200 by 40 pixels row by row from the stage's top left corner, 8,000 in all, so two
  // renderings can be compared as plain vectors.
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 200; ++x) r.pixels.push_back(Lib::pixel(x, y));
  }
  // The stage is shared, so a field left on it would show up in the next rendering.
  Lib::stage()->removeChild(tf);
  return r;
}

// Counts a pixel as dark when its lowest byte is under 128. This relies on the white stage set by
// the fixture, where an empty pixel has 255 there.
int inked(const Rendering& r) {
  int n = 0;
  for (uint32_t p : r.pixels) n += (p & 0xFF) < 128;
  return n;
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override { Lib::stage()->color = 0xFFFFFF; }
};

TEST_F(FontTest, ARegisteredFontServesTextFieldsByNameUntilUnregistered) {
  auto font = std::make_shared<Font>("Brindle Test Face", "regular", "device");
  // Nothing is registered under this name yet, so this is the substitute font's picture, used as
  // the baseline before and after registration.
  Rendering fallback = render("Brindle Test Face");
  EXPECT_FALSE(Font::isRegistered(font));

  Font::registerFontData(font, fontData("DejaVuSansMono.ttf"));
  EXPECT_TRUE(Font::isRegistered(font));
  // The font was created as "device"; registering data for it changes its type.
  EXPECT_EQ(font->fontType(), "embedded");
  Rendering registered = render("Brindle Test Face");
  EXPECT_NE(registered.pixels, fallback.pixels);
  // Monospaced: the narrow "i" takes as much room as the wide "W".
  Rendering mono = render("DejaVu Sans Mono");
  EXPECT_NEAR(registered.textWidth, mono.textWidth, 0.01);
  // Holds only while the substitute font is proportional, with a clearly narrower "i".
  EXPECT_GT(registered.textWidth, fallback.textWidth + 10);
  ArrayPtr listed = Font::enumerateFonts(false);
  EXPECT_TRUE(listed->contains(Value(font)));

  Font::unregisterFontData(font);
  Font::unregisterFontData(font);  // a second time does nothing
  EXPECT_FALSE(Font::isRegistered(font));
  // The very same pixels as at the start show that the name has gone back to the substitute font.
  EXPECT_EQ(render("Brindle Test Face").pixels, fallback.pixels);
  EXPECT_FALSE(Font::enumerateFonts(false)->contains(Value(font)));
}

TEST_F(FontTest, StylesOfOneNameAreRegisteredApart) {
  auto regular = std::make_shared<Font>("Brindle Styled", "regular", "embedded");
  auto bold = std::make_shared<Font>("Brindle Styled", "bold", "embedded");
  Font::registerFontData(regular, fontData("DejaVuSansMono.ttf"));
  Font::registerFontData(bold, fontData("DejaVuSansMono-Bold.ttf"));
  int plainInk = inked(render("Brindle Styled")), boldInk = inked(render("Brindle Styled", true));
  // Bold must give over 15% more dark pixels. If the regular face had 400, bold would need more
  // than 460.
  EXPECT_GT(boldInk, plainInk * 1.15);
  // The same name and style is the same registration; a new one replaces the data.
  EXPECT_TRUE(Font::isRegistered(std::make_shared<Font>("Brindle Styled", "bold", "device")));
  Font::registerFontData(std::make_shared<Font>("Brindle Styled", "bold", "device"),
                         fontData("DejaVuSansMono.ttf"));
  // The bold style now holds the regular face's data, so its ink must fall back to within 5% of
  // the regular count: 380 to 420 for a count of 400.
  EXPECT_NEAR(inked(render("Brindle Styled", true)), plainInk, plainInk * 0.05);
  // The latest data came in through another Font object, yet this one removes it, because name and
  // style identify the registration.
  Font::unregisterFontData(bold);
  EXPECT_FALSE(Font::isRegistered(bold));
  EXPECT_TRUE(Font::isRegistered(regular));  // the other style stays
  EXPECT_EQ(render("Brindle Styled").pixels, render("Brindle Styled").pixels);
  Font::unregisterFontData(regular);
}

TEST_F(FontTest, RefusesWhatIsNotAFont) {
  auto font = std::make_shared<Font>("Brindle Bad", "regular", "device");
  BytesPtr good = fontData("DejaVuSansMono.ttf");
  // The first 64 bytes begin like a real font, so a check of the opening bytes alone would let
  // them through.
  auto truncated = std::make_shared<Bytes>(
      std::vector<uint8_t>(good->data().begin(), good->data().begin() + 64));
  struct Case {
    const char* name;
    BytesPtr bytes;
    const char* message;
  };
  const Case cases[] = {
      {"no data", nullptr, "Font data must not be empty"},
      {"empty", std::make_shared<Bytes>(), "Font data must not be empty"},
      {"text", Bytes::ofString("this is not a font, only some text"),
       "Font data is not a TrueType or OpenType font"},
      {"a font's first bytes", truncated, "Font data is not a TrueType or OpenType font"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Font::registerFontData(font, c.bytes);
      // Reached only when the call did not throw.
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // A refused call must not leave a registration behind.
    EXPECT_FALSE(Font::isRegistered(font));
  }
  EXPECT_THROW(Font::registerFontData(nullptr, good), Error);
  // An unknown style is refused by the constructor already, before any data is involved.
  EXPECT_THROW(Font("x", "heavy", "device"), Error);
  EXPECT_THROW(Font::loadFontFile("assets/fonts/missing.ttf"), Error);
}

TEST_F(FontTest, NamesComeFromTheDataWhereTheFontHasNone) {
  auto font = std::make_shared<Font>("", "bold", "device");
  Font::registerFontData(font, fontData("DejaVuSansMono-Bold.ttf"));
  // The name now comes from the font data, not from the constructor.
  EXPECT_EQ(font->fontName(), "DejaVu Sans Mono");
  EXPECT_EQ(font->fontStyle(), "bold");
  Font::unregisterFontData(font);
  // Loading a file returns the name found in it; the search below then expects that face among the
  // device fonts.
  EXPECT_EQ(Font::loadFontFile("assets/fonts/DejaVuSansMono-Bold.ttf"), "DejaVu Sans Mono");
  // Device fonts are listed by name and style.
  bool found = false;
  ArrayPtr fonts = Font::enumerateFonts(true);
  for (const Value& v : *fonts) {
    auto f = v.as<Font>();
    // Once a match is found the result stays true, whatever fonts follow.
    found = found || (f->fontName() == "DejaVu Sans Mono" && f->fontStyle() == "bold" &&
                      f->fontType() == "device");
  }
  EXPECT_TRUE(found);
}

TEST_F(FontTest, ScriptsReachTheStatics) {
  const ClassInfo& info = Font::staticClassInfo();
  // Only the name is passed, so the two checks below show the defaults for style and type.
  ObjectPtr font = info.construct(std::vector<Value>{"Brindle Script Face"});
  EXPECT_EQ(font->get("fontStyle").toString(), "regular");
  EXPECT_EQ(font->get("fontType").toString(), "device");
  info.callStatic("registerFontData",
                  std::vector<Value>{Value(font), Value(fontData("DejaVuSansMono.ttf"))});
  EXPECT_TRUE(info.callStatic("isRegistered", std::vector<Value>{Value(font)}).toBool());
  info.callStatic("unregisterFontData", std::vector<Value>{Value(font)});
  EXPECT_FALSE(info.callStatic("isRegistered", std::vector<Value>{Value(font)}).toBool());
  // A string in place of the font bytes must raise an error, not be taken as data.
  EXPECT_THROW(info.callStatic("registerFontData", std::vector<Value>{Value(font), Value("text")}),
               Error);
}

}  // namespace
}  // namespace brindle::display
