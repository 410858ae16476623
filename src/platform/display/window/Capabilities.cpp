/*
 * Answers questions about the host by asking SDL, the kernel, the environment and the build's
 * version macro anew on each call; only the class info is kept. The screen queries first check for
 * a real window system and otherwise fall back, to a fixed density or to the size of the stage
 * from `Lib`. The text queries turn raw system strings into the fixed formats that callers expect.
 */
#include "platform/display/window/Capabilities.h"

#include <SDL.h>
#include <sys/utsname.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/ClassBuilder.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {

namespace {

constexpr double kDefaultDPI = 96;

// Whether SDL runs on a real window system: the offscreen and dummy drivers know no screen.
bool hasWindowSystem() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

// `mode` holds usable values only when this returns true, so callers must test the result before
// reading it.
bool displayMode(SDL_DisplayMode& mode) {
  return hasWindowSystem() && SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0;
}

}  // namespace

const ClassInfo& Capabilities::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<Capabilities>("brindle.system.Capabilities")
          .staticProperty("screenDPI", [] { return Capabilities::screenDPI(); })
          .staticProperty("screenResolutionX", [] { return Capabilities::screenResolutionX(); })
          .staticProperty("screenResolutionY", [] { return Capabilities::screenResolutionY(); })
          .staticProperty("os", [] { return Capabilities::os(); })
          .staticProperty("language", [] { return Capabilities::language(); })
          .staticProperty("version", [] { return Capabilities::version(); })
          .build();
  return info;
}

double Capabilities::screenDPI() {
  if (!hasWindowSystem()) return kDefaultDPI;
  float diagonal = 0, horizontal = 0, vertical = 0;
  if (SDL_GetDisplayDPI(0, &diagonal, &horizontal, &vertical) != 0) return kDefaultDPI;
  // A NaN density would pass the `< 1` comparison, so it needs the finite test of its own.
  if (!std::isfinite(horizontal) || horizontal < 1) return kDefaultDPI;
  return horizontal;
}

int Capabilities::screenResolutionX() {
  SDL_DisplayMode mode;
  return displayMode(mode) ? mode.w : Lib::stage()->stageWidth;
}

int Capabilities::screenResolutionY() {
  SDL_DisplayMode mode;
  return displayMode(mode) ? mode.h : Lib::stage()->stageHeight;
}

std::string Capabilities::os() {
  struct utsname u;
  if (uname(&u) != 0) return "Linux";
  return std::string("Linux ") + u.release;
}

std::string Capabilities::language() {
  // The first locale variable that is set decides, as for the C library's messages.
  const char* locale = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset, and the next name is tried.
    if (v && *v) {
      locale = v;
      break;
    }
  }
  if (!locale) return "en";
  std::string lang, region;
  // Each scan stops at the first non-letter, which drops the encoding: "de_DE.UTF-8" gives `lang`
  // "de" and `region` "DE".
  const char* p = locale;
  while (std::isalpha(static_cast<unsigned char>(*p))) lang += char(std::tolower(*p++));
  if (*p == '_' || *p == '-') {
    ++p;
    while (std::isalpha(static_cast<unsigned char>(*p))) region += char(std::toupper(*p++));
  }
  if (lang.size() < 2 || lang.size() > 3) return "en";  // "C", "POSIX" and the like
  // "zh_HK.UTF-8" becomes "zh-TW", while a plain "zh" has no region and becomes "zh-CN".
  if (lang == "zh") return region == "TW" || region == "HK" ? "zh-TW" : "zh-CN";
  return lang;
}

std::string Capabilities::version() {
  std::string v = "LNX ";
  int parts = 0;
  for (const char* p = BRINDLE_VERSION; *p; ++p) {
    if (*p == '.') {
      v += ',';
      ++parts;
    } else {
      v += *p;
    }
  }
  // `parts` counts the dots seen, so a version "1.6" leaves it at 1 and gets two more zeros: "LNX
  // 1,6,0,0".
  for (; parts < 3; ++parts) v += ",0";
  return v;
}

}  // namespace brindle::display
