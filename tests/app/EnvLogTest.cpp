/*
 * Checks the log line format and the access to Env's settings by name. The settings are static and
 * outlive a test, so each test ends by writing values that later ones can run with.
 */
#include <gtest/gtest.h>

#include "app/Env.h"
#include "core/Object.h"

namespace brindle {
namespace {

// The position comes out as class, method and line number before the text. Comparing the whole
// captured output also proves that the second call printed nothing.
TEST(EnvLog, OneLinePerCallAndSilentWhileUnitTesting) {
  testing::internal::CaptureStdout();
  Env::log("started", PosInfos{"RunView", "onReady", 42});
  Env::UNIT_TESTING = true;
  Env::log("hidden", PosInfos{"RunView", "onReady", 43});
  Env::UNIT_TESTING = false;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "RunView->onReady[42] started\n");
}

TEST(EnvLog, SettingsAreReadAndWrittenByName) {
  const ClassInfo& env = Env::staticClassInfo();
  env.setStatic("UNIT_TESTING", 1);
  EXPECT_TRUE(env.getStatic("UNIT_TESTING").boolValue());
  env.setStatic("UNIT_TESTING", Value());
  EXPECT_FALSE(Env::UNIT_TESTING);
  env.setStatic("MAX_FRAME_RATE", 30.7);
  EXPECT_EQ(env.getStatic("MAX_FRAME_RATE").intValue(), 30);
  env.setStatic("MAX_FRAME_RATE", 60);
  EXPECT_DOUBLE_EQ(env.getStatic("AWAILABLE_TIME_FOR_DRAW").floatValue(), 1.0 / 6.0);
  env.setStatic("defaultSystemFontName", Value());
  EXPECT_TRUE(env.getStatic("defaultSystemFontName").isNull());
  env.setStatic("defaultSystemFontName", "_sans");
}

}  // namespace
}  // namespace brindle
