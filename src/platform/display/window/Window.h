#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace brindle::display {

// The native window, through SDL2. Without a display the same window opens on SDL's
// offscreen driver, so the frame loop, timers and scripts run on machines without a screen.
class Window {
 public:
  struct Input {
    std::function<void()> onClose;
    std::function<void(int, int)> onResize;
    std::function<void(const char* type, double x, double y, bool buttonDown, int delta)> onMouse;
    std::function<void()> onDeactivate;
    // Key presses and releases with the key's code and character code as the display list
    // speaks them, and typed text.
    std::function<void(const char* type, int keyCode, int charCode)> onKey;
    std::function<void(const std::string& text)> onText;
    std::function<void(bool ctrl, bool alt, bool shift)> onModifiers;
    // A finger going down ("begin"), moving or lifting ("end"), in window pixels.
    std::function<void(const char* phase, int64_t id, double x, double y, double pressure)> onTouch;
  };

  // The display list's key code of an SDL key code (0 for keys it has none for).
  static int keyCodeOf(int sdlKey);
  // The character a key gives, 0 for keys that give none.
  static int charCodeOf(int sdlKey, bool shift);

  // False when no video driver at all can be started; the loop then runs without a window.
  static bool open(int width, int height, const std::string& title, bool resizable);
  static bool isOpen();
  static bool isHeadless();  // running on the offscreen driver
  // Runs on the offscreen driver even where a display exists; before the window opens.
  static void requireHeadless();
  static void setTitle(const std::string& title);
  // Shows a frame: 32-bit pixels (0x00RRGGBB), `stride` bytes a row.
  static void present(const unsigned char* pixels, int width, int height, int stride);
  // Waits up to `timeoutMs` for input and hands every pending event to `input`.
  static void pump(int timeoutMs, const Input& input);
  static void close();

  // OpenGL presentation. `startGL` brings up an OpenGL 3.3 core (or OpenGL ES 3.0) context on
  // the window, making the window again as an OpenGL window (same size, place and title);
  // false, with the window as it was, when the window is headless or has no such OpenGL.
  // From then on frames reach the window through `swapGL` instead of `present`.
  static bool startGL();
  static bool usesGL();
  static bool glIsES();
  // Whether the window's OpenGL framebuffer has 24 bits of depth and 8 of stencil.
  static bool glDepthStencil();
  static void* glProcAddress(const char* name);
  static void glMakeCurrent();
  static void swapGL();
  // The window's size in pixels as OpenGL draws it.
  static void drawableSize(int& width, int& height);

  // Ends a wait in `pump` early; any thread may call it.
  static void wake();
};

}  // namespace brindle::display
