/*
 * Checks the screen density, the conversions in Env that build on it, and the strings that
 * describe the system. Both tests change state the whole process shares, Env::SCALE in one and the
 * locale variables in the other. Each puts it back at its end, so that later tests start from what
 * was there before.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>

#include "app/Env.h"
#include "platform/display/window/Capabilities.h"

namespace brindle::display {
namespace {

TEST(Capabilities, ScreenDensityAndTheMillimetresOfEnv) {
  double dpi = Capabilities::screenDPI();
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    EXPECT_EQ(dpi, 96);  // no window system: the usual density
  }
  EXPECT_GT(dpi, 0);
  // 25.4 mm is one inch, so the result is the density itself, provided Env::SCALE is 1 on entry.
  EXPECT_NEAR(Env::mmToPixels(25.4), dpi, 1e-9);
  EXPECT_NEAR(Env::pixelsToMm(dpi), 25.4, 1e-9);
  double saved = Env::SCALE;
  Env::SCALE = 2;
  EXPECT_NEAR(Env::mmToPixels(25.4), 2 * dpi, 1e-9);
  for (double mm : {0.0, 1.0, 9.0, 123.4})
    EXPECT_NEAR(Env::pixelsToMm(Env::mmToPixels(mm)), mm, 1e-9);
  Env::SCALE = saved;
  EXPECT_NEAR(Env::staticClassInfo().callStatic("mmToPixels", std::vector<Value>{25.4}).toFloat(),
              dpi, 1e-9);
  EXPECT_NEAR(Env::staticClassInfo().callStatic("pixelsToMm", std::vector<Value>{dpi}).toFloat(),
              25.4, 1e-9);
  EXPECT_GT(Capabilities::screenResolutionX(), 0);
  EXPECT_GT(Capabilities::screenResolutionY(), 0);
}

TEST(Capabilities, SystemLanguageAndVersion) {
  EXPECT_TRUE(std::regex_match(Capabilities::version(), std::regex("LNX \\d+,\\d+,\\d+,\\d+")));
  EXPECT_EQ(Capabilities::os().rfind("Linux", 0), 0u);

  // An empty optional marks a variable that was not set, so the end can unset it again instead of
  // setting it to "".
  std::optional<std::string> saved[3];
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (int i = 0; i < 3; ++i) {
    if (const char* v = std::getenv(names[i])) saved[i] = v;
    unsetenv(names[i]);
  }
  struct Case {
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {{"de_DE.UTF-8", "de"}, {"pt_BR", "pt"}, {"zh_TW.UTF-8", "zh-TW"},
                        {"zh_CN", "zh-CN"},    {"C", "en"},     {"POSIX", "en"}};
  for (const Case& c : cases) {
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(Capabilities::language(), c.expected) << c.lang;
  }
  // LANG still holds "POSIX" from the last case, so "fr" shows that LC_ALL wins.
  setenv("LC_ALL", "fr_FR.UTF-8", 1);
  EXPECT_EQ(Capabilities::language(), "fr");
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      setenv(names[i], saved[i]->c_str(), 1);
    } else {
      unsetenv(names[i]);
    }
  }
}

}  // namespace
}  // namespace brindle::display
