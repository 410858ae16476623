/*
 * Ties each thread to a Thread object through a thread-local pointer, which current fills on first
 * use and create fills before the body runs. Messages pass through the object's queue. Scripts
 * send through messageCopy, which runs on the sender's side before queuing; host code that calls
 * sendMessage directly queues the value as given.
 */
#include "core/Thread.h"

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "core/Array.h"
#include "core/Bytes.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Record.h"

namespace brindle {

namespace {
thread_local ThreadPtr currentThread;

// Copies one message graph. The map from original address to copy lasts for a single message, so
// sharing is kept within a message but not between two.
class MessageCopier {
 public:
  Value copy(const Value& v, int depth) {
    if (depth > Thread::kMaxMessageDepth) throw Error("Message nesting too deep to send to a thread");
    // Value::bytes also answers for an object that is a Bytes, so such an object is cloned here
    // and not passed through by the last return.
    if (auto bytes = v.bytes()) {
      return remembered(bytes.get(), [&] { return Value(bytes->clone()); });
    }
    if (auto array = v.array()) {
      return remembered(array.get(), [&] {
        auto out = Array::make();
        copies_[array.get()] = out;  // before the elements: an element may be the array itself
        out->items().reserve(array->size());
        for (const Value& item : *array) out->push(copy(item, depth + 1));
        return Value(out);
      });
    }
    if (auto record = v.record()) {
      return remembered(record.get(), [&] {
        auto out = std::make_shared<Record>();
        // Entered before the fields are copied, so a record that contains itself finds this copy
        // instead of recursing.
        copies_[record.get()] = out;
        for (const auto& [name, value] : *record) out->set(name, copy(value, depth + 1));
        return Value(out);
      });
    }
    return v;
  }

 private:
  template <class Make>
  Value remembered(const void* original, Make make) {
    auto it = copies_.find(original);
    if (it != copies_.end()) return it->second;
    Value made = make();
    copies_[original] = made;
    return made;
  }

  std::unordered_map<const void*, Value> copies_;
};
}  // namespace

Value Thread::messageCopy(const Value& message) { return MessageCopier().copy(message, 0); }

const ClassInfo& Thread::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Thread>("brindle.thread.Thread")
      .method("sendMessage", [](Thread& t, Args a) { t.sendMessage(messageCopy(arg<Value>(a, 0))); })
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
      // Replaces the id that the constructor took, which was the creating thread's.
      self->id_ = std::this_thread::get_id();
      currentThread = self;
      ready = true;
      cv.notify_one();
    }
    // The body must not let an exception out: one that leaves a std::thread's function ends the
    // process through std::terminate.
    body();
    currentThread.reset();
  });
  {
    std::unique_lock lock(started);
    // The wait tests ready, so neither a spurious wakeup nor a notification sent before the wait
    // began can mislead it. Once it returns, the new thread has set its id and its current object.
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
