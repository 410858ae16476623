#include "core/Thread.h"

#include <condition_variable>
#include <mutex>
#include <sstream>

#include "core/ClassBuilder.h"

namespace brindle {

namespace {
thread_local ThreadPtr currentThread;
}

const ClassInfo& Thread::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Thread>("brindle.thread.Thread")
      .method("sendMessage", &Thread::sendMessage)
      .method("readMessage", &Thread::readMessage)
      .staticMethod("current", [] { return Thread::current(); })
      // The calling thread's own next message.
      .staticMethod("readMessage", [](bool block) { return Thread::current()->readMessage(block); })
      .build();
  return info;
}

Thread::Thread() : id_(std::this_thread::get_id()) {}
Thread::~Thread() = default;

ThreadPtr Thread::current() {
  if (!currentThread) currentThread = std::make_shared<Thread>();
  return currentThread;
}

ThreadPtr Thread::create(std::function<void()> body) {
  auto self = std::make_shared<Thread>();
  std::mutex started;
  std::condition_variable cv;
  bool ready = false;
  std::thread t([self, body = std::move(body), &started, &cv, &ready]() mutable {
    {
      // Notified under the lock: the creator's `cv` and `started` live on its stack, and it
      // may return (ending them) as soon as it sees `ready` with the lock free.
      std::lock_guard lock(started);
      self->id_ = std::this_thread::get_id();
      currentThread = self;
      ready = true;
      cv.notify_one();
    }
    body();
    currentThread.reset();
  });
  {
    std::unique_lock lock(started);
    cv.wait(lock, [&] { return ready; });
  }
  t.detach();
  return self;
}

void Thread::sendMessage(Value message) {
  queue_.add(std::move(message));
}

Value Thread::readMessage(bool block) {
  return queue_.pop(block);
}

std::optional<Value> Thread::readMessageFor(double seconds) {
  return queue_.popFor(seconds);
}

size_t Thread::pendingMessages() const {
  return queue_.size();
}

std::string Thread::toString() const {
  std::ostringstream out;
  out << "[Thread " << id_ << "]";
  return out.str();
}

}  // namespace brindle
