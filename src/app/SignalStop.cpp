#include "app/SignalStop.h"

#include <semaphore.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/Trace.h"
#include "host/InstanceRecord.h"
#include "host/LuaLib.h"
#include "host/LuaManager.h"
#include "platform/display/window/Lib.h"

namespace {

using hlua::InstanceRecord;
using hlua::LuaManager;

// How long the frame loop has to take the close request before the scripts are stopped.
constexpr auto kGrace = std::chrono::milliseconds(200);

sem_t signalled;
struct sigaction previousTerm, previousInt;
struct sigaction ours;

bool hasHandler(const struct sigaction& a) {
  if (a.sa_flags & SA_SIGINFO) return a.sa_sigaction != nullptr;
  return a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN;
}

// Only async-signal-safe calls here.
void onSignal(int sig, siginfo_t* info, void* context) {
  int savedErrno = errno;
  const struct sigaction& previous = sig == SIGTERM ? previousTerm : previousInt;
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(sig, info, context);
  } else if (hasHandler(previous)) {
    previous.sa_handler(sig);
  }
  // The window system's handler puts itself back with signal(); ours goes back over it.
  sigaction(sig, &ours, nullptr);
  sem_post(&signalled);
  errno = savedErrno;
}

// Stops the engine states of every instance; the teardown that follows ends them. A script
// that waits for a message that never comes is woken by an empty one, one in a socket wait
// leaves it, and either stops at its next instruction.
void stopRunningScripts() {
  std::lock_guard guard(*LuaManager::lock);
  for (const auto& sessions : {LuaManager::luaWebSessions, LuaManager::luaSessions}) {
    for (const brindle::Value& r : *sessions) {
      if (auto lua = InstanceRecord::lua(r.record())) lua->terminate();
      if (auto thread = InstanceRecord::thread(r.record())) {
        thread->requestStop();
        thread->sendMessage(brindle::Value());
      }
    }
  }
}

void watch(bool postCloseRequest) {
  for (;;) {
    while (sem_wait(&signalled) != 0) {
    }
    if (postCloseRequest) {
      brindle::display::Lib::post([] {
        if (auto close = brindle::display::Lib::onCloseRequest) {
          close->call({});
        } else {
          brindle::display::Lib::exit(0);
        }
      });
    }
    auto deadline = std::chrono::steady_clock::now() + kGrace;
    while (!LuaManager::isLuaTerminating && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The loop took the request: the teardown is under way and ends the scripts in order.
    if (LuaManager::isLuaTerminating) continue;
    try {
      stopRunningScripts();
    } catch (const std::exception& e) {
      BRINDLE_TRACE("SignalStop", e.what());
    }
  }
}

}  // namespace

void SignalStop::install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  sem_init(&signalled, 0, 0);
  ours = {};
  ours.sa_sigaction = onSignal;
  ours.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&ours.sa_mask);
  sigaction(SIGTERM, &ours, &previousTerm);
  sigaction(SIGINT, &ours, &previousInt);
  // Without the window system's handlers, the watcher makes the close request itself.
  bool windowSystemHandles = hasHandler(previousTerm) && hasHandler(previousInt);
  std::thread(watch, !windowSystemHandles).detach();
}
