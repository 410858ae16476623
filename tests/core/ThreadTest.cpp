/*
 * Sends values between two threads through their message queues and checks that they arrive in
 * sending order, and that reading an empty queue without blocking gives null or no value.
 */
#include "core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/MessageQueue.h"

namespace brindle {
namespace {

TEST(ThreadTest, MessagesArriveInOrderAcrossThreads) {
  auto main = Thread::current();
  std::atomic<bool> done{false};
  auto worker = Thread::create([main, &done] {
    auto self = Thread::current();
    for (int i = 0; i < 100; ++i) main->sendMessage(i);
    // Echo what the main thread sends until it says stop.
    while (true) {
      // Blocks until a message comes. A sent null ends the loop, so the main thread sends Value()
      // last.
      Value v = self->readMessage(true);
      if (v.isNull()) break;
      main->sendMessage(v);
    }
    done = true;
  });
  for (int i = 0; i < 100; ++i) {
    auto v = main->readMessageFor(5);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->toInt(), i);
  }
  worker->sendMessage("back");
  auto echo = main->readMessageFor(5);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(echo->str(), "back");
  worker->sendMessage(Value());
  // The worker writes done through a reference to this stack, so the test waits for the flag, up
  // to 500 short reads, before it returns.
  for (int i = 0; i < 500 && !done; ++i) main->readMessageFor(0.01);
  EXPECT_TRUE(done);
  EXPECT_NE(worker->id(), main->id());
}

TEST(ThreadTest, ReadingAnEmptyQueueGivesNothing) {
  auto self = Thread::current();
  EXPECT_TRUE(self->readMessage(false).isNull());
  EXPECT_FALSE(self->readMessageFor(0.001).has_value());
  self->sendMessage(1);
  EXPECT_EQ(self->pendingMessages(), 1u);
  EXPECT_EQ(self->readMessage(false).toInt(), 1);

  MessageQueue queue;
  EXPECT_FALSE(queue.popFor(0.001).has_value());
  queue.add("a");
  EXPECT_EQ(queue.popFor(0)->str(), "a");
  EXPECT_TRUE(queue.pop(false).isNull());
}

}  // namespace
}  // namespace brindle
