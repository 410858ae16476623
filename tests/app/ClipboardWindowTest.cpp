#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "app/Xvfb.h"

// The desktop's clipboard between Brindle and another X client (xclip), and copy and paste in
// an input text field with keys pressed by xdotool.
namespace test {
namespace {

std::string windowId(const Xvfb& x, const std::string& title) {
  for (int i = 0; i < 200; ++i) {
    std::string info = capture("xwininfo -display " + x.display() + " -name '" + title + "' 2>/dev/null");
    std::smatch id;
    if (std::regex_search(info, id, std::regex("Window id: (0x[0-9a-f]+)"))) return id[1].str();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

// What the desktop's clipboard holds, once it holds `want` (or after a few seconds).
std::string clipboardOnceItIs(const Xvfb& x, const std::string& want) {
  std::string got;
  for (int i = 0; i < 100; ++i) {
    got = capture("timeout 2 xclip -display " + x.display() + " -selection clipboard -o 2>/dev/null");
    if (got == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return got;
}

TEST_F(WindowFixture, TextFieldsCopyAndPasteThroughTheDesktopsClipboard) {
  if (!onPath("xdotool") || !onPath("xclip")) GTEST_SKIP() << "xdotool and xclip are needed";
  ProjectRun run("clipboard");
  run.start(x->display());
  ASSERT_TRUE(run.waitForOutput("ready", 20)) << run.output();
  EXPECT_NE(run.output().find("html kept: <b>from brindle</b>"), std::string::npos) << run.output();
  std::string id = windowId(*x, "Brindle clipboard test");
  ASSERT_FALSE(id.empty());
  std::string xdo = "xdotool ";
  std::string env = "DISPLAY=" + x->display() + " ";
  // What a script put on the clipboard, another program reads.
  EXPECT_EQ(clipboardOnceItIs(*x, "from brindle"), "from brindle");

  capture(env + xdo + "windowfocus --sync " + id + " mousemove --window " + id + " 40 15 click 1");
  capture(env + xdo + "key --clearmodifiers ctrl+a ctrl+c");
  EXPECT_EQ(clipboardOnceItIs(*x, "hello world"), "hello world");

  // Another program's text replaces the clipboard, and with it the HTML Brindle kept.
  capture("printf 'pasted text' | " + env + "xclip -selection clipboard -i >/dev/null 2>&1");
  EXPECT_EQ(clipboardOnceItIs(*x, "pasted text"), "pasted text");
  capture(env + xdo + "key --clearmodifiers ctrl+a ctrl+v");
  EXPECT_TRUE(run.waitForOutput("changed: [pasted text] html: nil", 10)) << run.output();

  capture(env + xdo + "key --clearmodifiers ctrl+a ctrl+x");
  EXPECT_TRUE(run.waitForOutput("changed: [] html: nil", 10)) << run.output();
  EXPECT_EQ(clipboardOnceItIs(*x, "pasted text"), "pasted text");
}

}  // namespace
}  // namespace test
