#pragma once

#include <functional>

#include "core/Function.h"
#include "core/Record.h"
#include "platform/display/geom/Point.h"
#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/displaylist/Sprite.h"

#include "platform/display/displaylist/Stage.h"

namespace brindle::display {

// The framework's entry: the window, the stage and the root container on it, and the frame
// loop that runs on the main thread at the stage's frame rate: input, "enterFrame", timers,
// posted main-thread work, render.
class Lib : public Object {
  BRINDLE_OBJECT
 public:
  static constexpr int RESIZABLE = 4;

  // The root container on the stage; made with the stage on first use.
  static SpritePtr current();
  static StagePtr stage();

  // Opens the window (the offscreen stand-in where there is no display) and calls `onLoaded`
  // once the stage exists.
  static void create(const FunctionPtr& onLoaded, int width, int height, double frameRate,
                     int64_t background, int flags, const Value& title, const Value& icon);
  // Runs frames until `exit`; the exit code.
  static int run();
  static void exit(int code);
  // One frame, without waiting: what `run` does each frame. Tests drive the loop with it.
  static void step();
  // Runs `work` on the main thread between frames: `run` takes it as soon as it comes, `step`
  // in its frame; any thread may post.
  static void post(std::function<void()> work);

  // Input as the window delivers it, at stage coordinates.
  static void injectMouse(const std::string& type, double stageX, double stageY, bool buttonDown,
                          int delta = 0);
  // Keys as the window delivers them: "keyDown" and "keyUp" go to the focused object (the stage
  // when nothing has the focus); typed text goes to the focused object's text input.
  static void injectKey(const std::string& type, int keyCode, int charCode);
  static void injectText(const std::string& text);
  // Moves the keyboard focus; "focusOut" and "focusIn" go to the objects that lose and gain it.
  static void setFocus(const DisplayObjectPtr& object);
  // The interactive object under a stage point, as the mouse would hit it (the stage when none).
  static DisplayObjectPtr objectUnder(double stageX, double stageY);
  // The modifier keys held down.
  struct Modifiers {
    bool ctrl = false, alt = false, shift = false;
  };
  static Modifiers modifiers;

  // What closing the window does; by default it ends the loop with code 0.
  static FunctionPtr onCloseRequest;

  // The last mouse position, in stage coordinates.
  static PointPtr mousePosition();
  // The colour (0xRRGGBB) of a pixel of the last frame drawn; 0 outside it.
  static uint32_t pixel(int x, int y);
  // Draws the stage now, whether or not it changed.
  static void renderNow();

  // The application's package metadata: company, file title, package identifier, version.
  static RecordPtr packageInfo;

  static void setFixedOrientation(int code) { orientation_ = code; }
  static Value getOrientation();
  // Frames run, and frames actually drawn (a frame in which nothing changed draws nothing).
  static int64_t framesPresented() { return framesPresented_; }
  static int64_t framesDrawn();

 private:
  struct Root;
  static Root& root();
  static int orientation_;
  static int64_t framesPresented_;
};

}  // namespace brindle::display
