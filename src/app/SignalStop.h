#pragma once

// SIGTERM and SIGINT end the run through its teardown, as closing the window does, whatever the
// scripts are doing. The window system turns the signals into a close request that the frame
// loop handles; a script that never yields keeps the main thread from ever reaching it. So a
// watcher thread, woken by the signal, gives the loop a moment and then stops every running Lua
// state (the engine's stop hook), after which the loop handles the request.
class SignalStop {
 public:
  // Installs the handlers over the window system's (which they still call) and starts the
  // watcher. Called once, after the window exists and before the first script runs.
  static void install();
};
