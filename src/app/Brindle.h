#pragma once

#include <memory>
#include <string>

#include "app/ProjectWatcher.h"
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

  // Restarts the run whenever a file of the project changes (--watch).
  void watchProject();
  // A file of the project changed: the run ends and the project is read and started again.
  void projectChanged();

  // Whether the application runs without a display (the window on the offscreen driver).
  static bool headless();
  // Reports a start that cannot go on: to the trace output; a headless run then ends with 1.
  static void startFailed(const std::string& message);

 private:
  void listen();
  // Reads the start configuration and the main script, and starts a run of it.
  void startRun();
  std::shared_ptr<view::RunView> runView_;
  brindle::Value source_;       // the main script's text as the last start read it
  bool reloadPending_ = false;  // the run ends for a changed project: start it anew
  std::shared_ptr<brindle::ProjectWatcher> watcher_;
};

// The process entry of the application: creates the window, then the main object.
class ApplicationMain : public brindle::Object {
  BRINDLE_OBJECT
 public:
  static constexpr int WINDOW_FLAGS = 0x60C;  // RESIZABLE, HARDWARE, DEPTH_BUFFER, STENCIL_BUFFER

  // Boots the application and runs it; the process's exit code.
  static int main();
};
