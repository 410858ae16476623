/*
 * Runs the program's one SDL window: opens it, gives it an OpenGL context, shows frames on it and
 * turns SDL events into calls on the handlers of an Input. The methods share a single NativeWindow
 * record, so there is at most one window at a time. Opening starts SDL video on demand and falls
 * back to the offscreen driver, while startGL needs a window that is already open and not
 * headless, and replaces it. Software frames go out through present, OpenGL ones through swapGL.
 */
#include "platform/display/window/Window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <thread>

#include "core/Trace.h"
#include "platform/display/audio/AudioMixer.h"
#include "platform/display/display3D/GLDevice.h"

namespace brindle::display {

namespace {

constexpr const char* kTraceClass = "brindle.display.Window";

// A null `window` means not open, and a null `gl` means no OpenGL. `title` and `resizable` are
// kept because startGL has to make the window again with the same look.
struct NativeWindow {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  bool glES = false;
  bool glDepthStencil = false;  // the window's framebuffer has depth and stencil
  bool resizable = false;
  bool headless = false;
  bool videoStarted = false;
  bool headlessRequired = false;
  std::string title;
};

NativeWindow& native() {
  static NativeWindow w;
  return w;
}

// Starts SDL once; further calls return early while `videoStarted` holds. The hints have to come
// before SDL_Init, which is where SDL picks its video driver.
bool startVideo() {
  NativeWindow& w = native();
  if (w.videoStarted) return true;
  // Frames are drawn in software: the window's own framebuffer shows them without bringing up
  // a GPU context (which costs start-up time and, on software GL, a thread per core).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Without a display server to talk to, go straight to the offscreen driver.
  if (w.headlessRequired || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    w.headless = true;
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) == 0) {
    w.videoStarted = true;
    return true;
  }
  // No display: the offscreen driver gives the same window and surface without a screen.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) == 0) {
    w.videoStarted = true;
    w.headless = true;
    return true;
  }
  BRINDLE_TRACE(kTraceClass, std::string("No video driver: ") + SDL_GetError());
  return false;
}

}  // namespace

// A window that is already open is kept as it is, and the size, title and flag passed in are then
// ignored. False means that even the offscreen driver gave no window.
bool Window::open(int width, int height, const std::string& title, bool resizable) {
  NativeWindow& w = native();
  if (w.window) return true;
  if (!startVideo()) return false;
  Uint32 flags = SDL_WINDOW_SHOWN | (resizable ? SDL_WINDOW_RESIZABLE : 0);
  w.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              width, height, flags);
  // When already headless there is no other driver left to try, so the failure goes straight to
  // the trace below.
  if (!w.window && !w.headless) {
    // A display that refuses windows: fall back to the offscreen driver.
    SDL_Quit();
    // Cleared before the second SDL_Init, so that if that fails too, a later call starts video
    // afresh instead of trusting a library that was shut down.
    w.videoStarted = false;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) == 0) {
      w.videoStarted = true;
      w.headless = true;
      w.window = SDL_CreateWindow(title.c_str(), 0, 0, width, height, flags);
    }
  }
  if (!w.window) {
    BRINDLE_TRACE(kTraceClass, std::string("Cannot open the window: ") + SDL_GetError());
    return false;
  }
  w.title = title;
  w.resizable = resizable;
  return true;
}

// SDL fixes the framebuffer format when a window is created, so every attempt destroys the window
// and makes a new one at the saved position and size. Desktop 3.3 core is tried before ES 3.0,
// each first with depth and stencil and then without. The first context that comes up wins.
// SDL_Window pointers taken before this call are no longer valid after it.
bool Window::startGL() {
  NativeWindow& w = native();
  if (w.gl) return true;
  if (!w.window || w.headless) return false;
  int x = 0, y = 0, width = 0, height = 0;
  SDL_GetWindowPosition(w.window, &x, &y);
  SDL_GetWindowSize(w.window, &width, &height);
  Uint32 flags = SDL_WINDOW_SHOWN | (w.resizable ? SDL_WINDOW_RESIZABLE : 0);
  auto remake = [&](Uint32 extra) {
    SDL_DestroyWindow(w.window);
    w.window = SDL_CreateWindow(w.title.c_str(), x, y, width, height, flags | extra);
    return w.window != nullptr;
  };
  struct Version {
    int profile, major, minor;
  };
  display3D::GLDevice::Flavours allowed = display3D::GLDevice::flavours();
  // Depth and stencil on the window let a GPU layer that is all the window shows draw into it
  // directly; without them (a driver that has no such framebuffer) it is composed as usual.
  struct Attempt {
    Version version;
    int depth, stencil;
  };
  const Version core{SDL_GL_CONTEXT_PROFILE_CORE, 3, 3}, es{SDL_GL_CONTEXT_PROFILE_ES, 3, 0};
  for (Attempt a :
       {Attempt{core, 24, 8}, Attempt{core, 0, 0}, Attempt{es, 24, 8}, Attempt{es, 0, 0}}) {
    const Version& v = a.version;
    // Skips profiles the device does not allow: with only `es` set, the first window made is for
    // ES 3.0 with 24 depth bits and 8 stencil bits.
    if (!(v.profile == SDL_GL_CONTEXT_PROFILE_ES ? allowed.es : allowed.desktop)) continue;
    // Attributes stay set between attempts, so each one starts from SDL's defaults.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, v.profile);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, v.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, v.minor);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, a.depth);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, a.stencil);
    if (!remake(SDL_WINDOW_OPENGL)) break;
    w.gl = SDL_GL_CreateContext(w.window);
    if (w.gl) {
      w.glES = v.profile == SDL_GL_CONTEXT_PROFILE_ES;
      int depth = 0, stencil = 0;
      // The context must be current before the attributes are read, since SDL asks the driver for
      // the real values.
      SDL_GL_MakeCurrent(w.window, w.gl);
      SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &depth);
      SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
      // The requested sizes are only minimums, so what was granted decides: an attempt that asked
      // for 0 and 0 may still get 24 and 8, and then counts as having both.
      w.glDepthStencil = depth >= 24 && stencil >= 8;
      SDL_GL_SetSwapInterval(0);  // the frame loop keeps the pace
      return true;
    }
  }
  BRINDLE_TRACE(kTraceClass, std::string("No OpenGL on the window: ") + SDL_GetError());
  // Puts a plain window back for software frames. If that fails, `window` is null, so open does
  // not return early and can go on to the offscreen driver.
  if (!remake(0)) open(width, height, w.title, w.resizable);
  return false;
}

bool Window::usesGL() { return native().gl != nullptr; }
bool Window::glIsES() { return native().glES; }
// The context is tested as well because close leaves the flag as it was.
bool Window::glDepthStencil() {
  return native().gl && native().glDepthStencil;
}
void* Window::glProcAddress(const char* name) { return SDL_GL_GetProcAddress(name); }

// Switching contexts can be costly, so nothing is done when this one is current already.
void Window::glMakeCurrent() {
  NativeWindow& w = native();
  if (w.gl && SDL_GL_GetCurrentContext() != w.gl) SDL_GL_MakeCurrent(w.window, w.gl);
}

void Window::swapGL() {
  NativeWindow& w = native();
  if (w.gl) SDL_GL_SwapWindow(w.window);
}

// Both sizes come back as 0 when there is no window.
void Window::drawableSize(int& width, int& height) {
  NativeWindow& w = native();
  width = height = 0;
  if (w.window) SDL_GL_GetDrawableSize(w.window, &width, &height);
}

// Only startVideo reads this, so it has to be called before the first open to have an effect.
void Window::requireHeadless() { native().headlessRequired = true; }

bool Window::isOpen() { return native().window != nullptr; }
// Also true before a window is opened and after it is closed.
bool Window::isHeadless() { return native().headless || !native().window; }

// Needs an open window; before that the title is dropped, and open supplies its own.
void Window::setTitle(const std::string& title) {
  NativeWindow& w = native();
  if (!w.window || title == w.title) return;
  w.title = title;
  SDL_SetWindowTitle(w.window, title.c_str());
}

// Copies the part that frame and window share, from the top left, without scaling. A frame of 800
// by 600 on a surface of 640 by 480 copies 480 rows of 2560 bytes. Frames are skipped when the
// surface does not have 4 bytes a pixel.
void Window::present(const unsigned char* pixels, int width, int height, int stride) {
  NativeWindow& w = native();
  if (!w.window) return;
  // Fetched for every frame because a resize invalidates the previous surface.
  SDL_Surface* surface = SDL_GetWindowSurface(w.window);
  if (!surface || surface->format->BytesPerPixel != 4) return;
  SDL_LockSurface(surface);
  int rows = std::min(height, surface->h);
  size_t bytes = static_cast<size_t>(std::min(width, surface->w)) * 4;
  auto* dst = static_cast<unsigned char*>(surface->pixels);
  for (int y = 0; y < rows; ++y) {
    // Goes row by row because the surface's pitch and the frame's stride may differ.
    std::memcpy(dst + static_cast<size_t>(y) * surface->pitch, pixels + static_cast<size_t>(y) * stride, bytes);
  }
  SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurface(w.window);
}

// Waits up to `timeoutMs` for the first event, then empties the queue without waiting. The
// handlers run on the calling thread inside the loop, so a slow one delays the events behind it.
// Handlers left empty are skipped.
void Window::pump(int timeoutMs, const Input& input) {
  NativeWindow& w = native();
  if (!w.videoStarted) {
    // Without video there is no queue to wait on; sleeping keeps the caller's loop from spinning.
    if (timeoutMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
    return;
  }
  SDL_Event e;
  bool got = timeoutMs > 0 ? SDL_WaitEventTimeout(&e, timeoutMs) : SDL_PollEvent(&e);
  while (got) {
    switch (e.type) {
      case SDL_QUIT:
        if (input.onClose) input.onClose();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED && input.onResize) {
          input.onResize(e.window.data1, e.window.data2);
        } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && input.onDeactivate) {
          input.onDeactivate();
        } else if (e.window.event == SDL_WINDOWEVENT_CLOSE && input.onClose) {
          // When the last window is closed SDL sends SDL_QUIT as well, so `onClose` can run twice
          // for one click.
          input.onClose();
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (input.onMouse && e.button.button == SDL_BUTTON_LEFT) {
          bool down = e.type == SDL_MOUSEBUTTONDOWN;
          input.onMouse(down ? "mouseDown" : "mouseUp", e.button.x, e.button.y, down, 0);
        }
        break;
      case SDL_MOUSEMOTION:
        if (input.onMouse) {
          // The button state comes from the event, so a drag reports the left button as held at
          // the time of the move.
          input.onMouse("mouseMove", e.motion.x, e.motion.y, (e.motion.state & SDL_BUTTON_LMASK) != 0, 0);
        }
        break;
      case SDL_MOUSEWHEEL:
        if (input.onMouse) {
          int x = 0, y = 0;
          // The wheel event's `x` and `y` are scroll amounts, so the pointer position is asked for
          // separately.
          SDL_GetMouseState(&x, &y);
          input.onMouse("mouseWheel", x, y, false, e.wheel.y);
        }
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
        // Sent before the key, so the key handler already finds the current modifiers.
        if (input.onModifiers) {
          input.onModifiers((e.key.keysym.mod & KMOD_CTRL) != 0, (e.key.keysym.mod & KMOD_ALT) != 0, shift);
        }
        if (input.onKey) {
          input.onKey(e.type == SDL_KEYDOWN ? "keyDown" : "keyUp", keyCodeOf(e.key.keysym.sym),
                      charCodeOf(e.key.keysym.sym, shift));
        }
        break;
      }
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP:
        if (input.onTouch) {
          // SDL gives positions from 0 to 1 across the window.
          int w = 0, h = 0;
          // The window may be gone by the time the event is read; the size of the open one then
          // serves. At a width of 800, a position of 0.25 becomes 200.
          SDL_Window* touched = SDL_GetWindowFromID(e.tfinger.windowID);
          SDL_GetWindowSize(touched ? touched : native().window, &w, &h);
          const char* phase = e.type == SDL_FINGERDOWN ? "begin" : e.type == SDL_FINGERUP ? "end" : "move";
          input.onTouch(phase, static_cast<int64_t>(e.tfinger.fingerId), e.tfinger.x * w, e.tfinger.y * h,
                        e.tfinger.pressure);
        }
        break;
      case SDL_TEXTINPUT:
        if (input.onText) input.onText(e.text.text);
        break;
      // The event pushed by wake ends up here: it has done its work by ending the wait.
      default:
        break;
    }
    got = SDL_PollEvent(&e);
  }
}

// Names the key and not the character, so shift plays no part: SDLK_a is 97 and gives 65, SDLK_F5
// gives 116. Keys without a mapping give 0.
int Window::keyCodeOf(int k) {
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return k;
  if (k >= SDLK_F1 && k <= SDLK_F12) return 112 + (k - SDLK_F1);
  // SDL numbers keypad 0 after keypad 9, so it does not fit this offset and has its own case
  // below.
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) return 97 + (k - SDLK_KP_1);
  switch (k) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL: case SDLK_RCTRL: return 17;
    case SDLK_LALT: case SDLK_RALT: return 18;
    case SDLK_CAPSLOCK: return 20;
    case SDLK_ESCAPE: return 27;
    case SDLK_SPACE: return 32;
    case SDLK_PAGEUP: return 33;
    case SDLK_PAGEDOWN: return 34;
    case SDLK_END: return 35;
    case SDLK_HOME: return 36;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_INSERT: return 45;
    case SDLK_DELETE: return 46;
    case SDLK_KP_0: return 96;
    case SDLK_KP_MULTIPLY: return 106;
    case SDLK_KP_PLUS: return 107;
    case SDLK_KP_MINUS: return 109;
    case SDLK_KP_PERIOD: return 110;
    case SDLK_KP_DIVIDE: return 111;
    case SDLK_SEMICOLON: return 186;
    case SDLK_EQUALS: return 187;
    case SDLK_COMMA: return 188;
    case SDLK_MINUS: return 189;
    case SDLK_PERIOD: return 190;
    case SDLK_SLASH: return 191;
    case SDLK_BACKQUOTE: return 192;
    case SDLK_LEFTBRACKET: return 219;
    case SDLK_BACKSLASH: return 220;
    case SDLK_RIGHTBRACKET: return 221;
    case SDLK_QUOTE: return 222;
    default: return 0;
  }
}

// SDLK_a gives 97, or 65 with shift. Arrow and function keys lie far above the ASCII range in SDL
// and fall through to 0.
int Window::charCodeOf(int k, bool shift) {
  if (k >= SDLK_a && k <= SDLK_z) return shift ? 'A' + (k - SDLK_a) : k;
  if (k == SDLK_RETURN || k == SDLK_KP_ENTER) return 13;
  if (k == SDLK_BACKSPACE) return 8;
  if (k == SDLK_TAB) return 9;
  if (k == SDLK_ESCAPE) return 27;
  if (k == SDLK_DELETE) return 127;
  if (k >= 32 && k < 127) return k;
  return 0;
}

// Cuts short the wait in pump by queueing an event that carries no data.
void Window::wake() {
  if (!native().videoStarted) return;
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  SDL_PushEvent(&e);
}

// The context goes before its window, and both before SDL itself. Pointers and flag are cleared,
// so a second call does nothing and open can start again.
void Window::close() {
  NativeWindow& w = native();
  if (w.gl) SDL_GL_DeleteContext(w.gl);
  w.gl = nullptr;
  if (w.window) SDL_DestroyWindow(w.window);
  w.window = nullptr;
  if (w.videoStarted) {
    AudioMixer::close();  // SDL_Quit ends the audio device too; the mixer lets go of it first
    SDL_Quit();
  }
  w.videoStarted = false;
}

}  // namespace brindle::display
