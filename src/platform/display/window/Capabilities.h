#pragma once

#include <string>

#include "core/Object.h"

namespace brindle::display {

// What the system the program runs on offers: the screen's density and size, the operating
// system, the user's language and the runtime's version.
class Capabilities : public Object {
  BRINDLE_OBJECT
 public:
  // Dots per inch of the screen the window is on, as the window system reports it; 96 without
  // a window system (headless) or when it reports nothing usable.
  static double screenDPI();
  // The screen's size in pixels; the stage's size without a window system.
  static int screenResolutionX();
  static int screenResolutionY();
  // "Linux" and the kernel release, as in "Linux 6.1.0-18-amd64".
  static std::string os();
  // The user's language as a lower-case ISO 639-1 code ("en", "de"), with the region for
  // Chinese ("zh-CN", "zh-TW"); "en" when the locale names none.
  static std::string language();
  // The platform and the runtime's version, as in "LNX 1,6,0,0".
  static std::string version();
};

}  // namespace brindle::display
