/*
 * Stores and reads back clipboard data in several formats and checks what is refused. The general
 * clipboard is shared by the process, so both tests clear it before relying on what it holds.
 */
#include "platform/display/desktop/Clipboard.h"

#include <gtest/gtest.h>

#include "platform/display/desktop/ClipboardFormats.h"

namespace brindle::display {
namespace {

// Without a desktop (the tests run headless) every format is kept in the process.
TEST(Clipboard, EachFormatRoundTripsBesideTheOthers) {
  auto c = Clipboard::generalClipboard();
  c->clear();
  const std::string text = "plain text, ünïcode", html = "<b>bold</b>", rtf = "{\\rtf1 hi}";
  struct Case {
    const std::string& format;
    const std::string& data;
  } cases[] = {{ClipboardFormats::TEXT_FORMAT, text},
               {ClipboardFormats::HTML_FORMAT, html},
               {ClipboardFormats::RICH_TEXT_FORMAT, rtf}};
  for (const Case& k : cases) {
    // Checked just before its own format is set, so from the second turn on this also shows that
    // storing one format does not make another appear.
    EXPECT_FALSE(c->hasFormat(k.format)) << k.format;
    EXPECT_TRUE(c->getData(k.format).isNull()) << k.format;
    EXPECT_TRUE(c->setData(k.format, Value(k.data))) << k.format;
  }
  for (const Case& k : cases) {
    EXPECT_TRUE(c->hasFormat(k.format)) << k.format;
    EXPECT_EQ(c->getData(k.format).toString(), k.data) << k.format;
  }
  EXPECT_EQ(c->formats(), (std::vector<std::string>{"air:text", "air:html", "air:rtf"}));
  // Removing one format must leave the others, which the text read below confirms.
  c->clearData(ClipboardFormats::HTML_FORMAT);
  EXPECT_FALSE(c->hasFormat(ClipboardFormats::HTML_FORMAT));
  EXPECT_EQ(c->text(), text);
  c->clear();
  EXPECT_TRUE(c->formats().empty());
}

TEST(Clipboard, UnknownFormatsAndMissingDataAreRefused) {
  auto c = Clipboard::generalClipboard();
  c->clear();
  EXPECT_FALSE(c->setData(ClipboardFormats::BITMAP_FORMAT, Value("x")));
  EXPECT_FALSE(c->setData("no such format", Value("x")));
  EXPECT_TRUE(c->getData("no such format").isNull());
  // A null value for a known format throws, while a format that cannot be stored only returns
  // false.
  EXPECT_THROW(c->setData(ClipboardFormats::TEXT_FORMAT, Value()), std::exception);
  // A clipboard made by a script is its own: the general one does not see it.
  auto own = std::make_shared<Clipboard>();
  // The general clipboard was cleared above and its failed writes stored nothing, so text found
  // there could only have leaked from this one.
  own->setText("mine");
  EXPECT_EQ(own->text(), "mine");
  EXPECT_FALSE(c->hasFormat(ClipboardFormats::TEXT_FORMAT));
}

}  // namespace
}  // namespace brindle::display
