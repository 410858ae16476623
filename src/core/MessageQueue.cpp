/*
 * Hands values between threads: add appends under the mutex and wakes one waiter, while pop and
 * popFor take from the front under the same mutex. Scripts reach add under two names, add and
 * push.
 */
#include "core/MessageQueue.h"

#include <chrono>

#include "core/ClassBuilder.h"

namespace brindle {

const ClassInfo& MessageQueue::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<MessageQueue>("brindle.thread.MessageQueue")
      .constructor<>()
      .method("add", &MessageQueue::add)
      .method("push", &MessageQueue::add)
      .method("pop", &MessageQueue::pop)
      .property("length", [](MessageQueue& q) { return static_cast<int64_t>(q.size()); })
      .build();
  return info;
}

void MessageQueue::add(Value value) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(value));
  }
  ready_.notify_one();
}

Value MessageQueue::pop(bool block) {
  std::unique_lock lock(mutex_);
  if (block) ready_.wait(lock, [this] { return !items_.empty(); });
  // Still empty only when not blocking. A queued null gives the same answer here; popFor tells the
  // two apart by its nullopt.
  if (items_.empty()) return {};
  Value v = std::move(items_.front());
  items_.pop_front();
  return v;
}

std::optional<Value> MessageQueue::popFor(double seconds) {
  std::unique_lock lock(mutex_);
  // Wake-ups that find the queue empty do not end the wait; only a value or the timeout does.
  if (!ready_.wait_for(lock, std::chrono::duration<double>(seconds),
                       [this] { return !items_.empty(); }))
    return std::nullopt;
  Value v = std::move(items_.front());
  items_.pop_front();
  return v;
}

size_t MessageQueue::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace brindle
