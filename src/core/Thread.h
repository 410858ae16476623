#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "core/MessageQueue.h"
#include "core/Object.h"

namespace brindle {

// A host thread with a message queue. Every thread has one, the main thread and threads that
// the system did not start included: `current()` makes it on first use.
class Thread : public Object {
  BRINDLE_OBJECT
 public:
  Thread();
  ~Thread() override;

  // The calling thread's own object.
  static std::shared_ptr<Thread> current();
  // Starts `body` on a new thread; the thread runs detached and ends with its body.
  static std::shared_ptr<Thread> create(std::function<void()> body);

  // Queues a message; any thread may send.
  void sendMessage(Value message);
  // What a script's message becomes on its way to another thread: byte buffers, arrays and
  // records are copied (shared ones once, so their sharing and cycles survive), so that the two
  // threads never write one buffer at once; strings, functions and host objects are passed as
  // they are. Deeper than `kMaxMessageDepth` is an error.
  static Value messageCopy(const Value& message);
  static constexpr int kMaxMessageDepth = 1000;
  // The next message: when `block` is true waits for one, otherwise null when none is queued.
  Value readMessage(bool block);
  // Waits up to `seconds` for a message; nothing when none came.
  std::optional<Value> readMessageFor(double seconds);
  size_t pendingMessages() const;

  std::thread::id id() const noexcept { return id_; }
  std::string toString() const override;

  // Asks the thread to leave the waits it is in and makes none again: a host wait that could
  // last long (a socket's) waits in slices and gives up once this is set. Set when a signal
  // stops the scripts, and for a script thread when its instance ends; nothing clears it.
  void requestStop() noexcept { stopRequested_ = true; }
  bool stopRequested() const noexcept { return stopRequested_; }

 private:
  std::thread::id id_;
  MessageQueue queue_;
  std::atomic<bool> stopRequested_{false};
};

using ThreadPtr = std::shared_ptr<Thread>;

}  // namespace brindle
