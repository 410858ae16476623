#pragma once

#include <memory>
#include <string>

#include "app/RunView.h"
#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/displaylist/Sprite.h"

// The main display object: once on the stage it reads the start configuration, loads the
// project's main script and runs it in the run view; it decides what follows a run.
class Brindle : public brindle::display::Sprite {
  BRINDLE_OBJECT
 public:
  static constexpr const char* VERSION = BRINDLE_VERSION;
  static constexpr int64_t BACKGROUND_COLOR = 0xFFFFFF;

  Brindle();
  static std::shared_ptr<Brindle> main();
  static std::shared_ptr<Brindle> create();

  void addedToStage(const brindle::Value& event);
  void templateMode();

  std::shared_ptr<view::RunView> runView() const { return runView_; }

  // Whether the application runs without a display (the window on the offscreen driver).
  static bool headless();
  // Reports a start that cannot go on: to the trace output; a headless run then ends with 1.
  static void startFailed(const std::string& message);

 private:
  void listen();
  std::shared_ptr<view::RunView> runView_;
};

// The process entry of the application: creates the window, then the main object.
class ApplicationMain : public brindle::Object {
  BRINDLE_OBJECT
 public:
  static constexpr int WINDOW_FLAGS = 0x60C;  // RESIZABLE, HARDWARE, DEPTH_BUFFER, STENCIL_BUFFER

  // Boots the application and runs it; the process's exit code.
  static int main();
};
