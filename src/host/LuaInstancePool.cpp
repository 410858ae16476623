#include "host/LuaInstancePool.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Trace.h"
#include "host/InstanceRecord.h"
#include "host/LuaLib.h"
#include "host/LuaManager.h"

namespace hlua {

using namespace brindle;

namespace {

constexpr const char* kTraceClass = "hlua.LuaInstancePool";

// Used instances wait at most this long, or until this many wait, before a thread ends them.
constexpr size_t kEndBatch = 4;
constexpr auto kEndDelay = std::chrono::milliseconds(10);

}  // namespace

const ClassInfo& LuaInstancePool::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaInstancePool>("hlua.LuaInstancePool")
      .method("take", &LuaInstancePool::take)
      .method("run", &LuaInstancePool::run)
      .method("release", &LuaInstancePool::release)
      .method("close", &LuaInstancePool::close)
      .property("ready", [](LuaInstancePool& p) { return p.ready(); })
      .property("size", [](LuaInstancePool& p) { return p.size; })
      .property("threads", [](LuaInstancePool& p) { return p.threads; })
      .build();
  return info;
}

LuaInstancePool::LuaInstancePool(std::shared_ptr<LuaManager> manager, int size, int threads)
    : size(std::max(0, size)), threads(std::max(0, threads)), manager_(std::move(manager)) {}

LuaInstancePool::~LuaInstancePool() { close(); }

int LuaInstancePool::ready() const {
  std::lock_guard guard(mutex_);
  return static_cast<int>(ready_.size());
}

RecordPtr LuaInstancePool::take(const std::string& name, const Value& webClient, const FunctionPtr& logLua) {
  if (LuaManager::isLuaTerminating) return nullptr;
  RecordPtr record;
  bool wake = false;
  {
    std::unique_lock lock(mutex_);
    if (!closed_ && size > 0 && threads > 0) {
      wanted_ = true;
      // The threads start with the first request that wants an instance.
      if (threads_.empty()) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
      }
      // One that is being made is ready sooner than one made here from nothing, and making one
      // here beside the threads only slows all of them down.
      if (ready_.empty() && preparing_ > 0) {
        readyWake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return !ready_.empty() || closed_; });
      }
      if (!ready_.empty()) {
        record = std::move(ready_.front());
        ready_.pop_front();
      }
      // A sleeping thread is woken once the pool has run half empty, not for every instance
      // taken: a wake-up per request costs the worker more than the instance it refills.
      wake = idle_ > 0 && static_cast<int>(ready_.size()) + preparing_ <= size / 2;
    }
  }
  if (wake) wake_.notify_one();
  if (!record) {
    record = manager_->prepareWebInstance();
    if (!record) return nullptr;
  }
  if (!manager_->adoptWebInstance(record, name, webClient, logLua)) {
    end(record);
    return nullptr;
  }
  return record;
}

void LuaInstancePool::run(const RecordPtr& instance, const Value& source) {
  if (!instance || LuaManager::isLuaTerminating) return;
  manager_->execute(instance, source, instance->get(InstanceRecord::NAME));
}

void LuaInstancePool::release(const RecordPtr& instance) {
  if (!instance) return;
  instance->set(InstanceRecord::WEB_CLIENT, Value());
  {
    std::lock_guard guard(mutex_);
    if (!closed_ && !threads_.empty()) {
      // A thread that is awake, or dozing until the next batch of ends, ends it soon; only
      // when every thread sleeps for good is one woken.
      used_.push_back(instance);
      if (sleeping_ == static_cast<int>(threads_.size())) wake_.notify_one();
      return;
    }
  }
  end(instance);
}

void LuaInstancePool::end(const RecordPtr& instance) {
  // Holding the state keeps it open past the termination, which blocks it under the manager's
  // lock; it closes (and frees its memory) when this copy goes, outside that lock, so that the
  // worker registering the next request's instance does not wait for it.
  auto lua = InstanceRecord::lua(instance);
  Value state = lua ? lua->handle() : Value();
  try {
    manager_->terminateLuaInstance(instance);
  } catch (const std::exception& e) {
    trace(errorValue(e), PosInfos{kTraceClass, "end", __LINE__});
  }
  state = Value();
}

void LuaInstancePool::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Ending comes first: it gives memory back, and the worker is not waiting for it.
    if (!used_.empty()) {
      RecordPtr instance = std::move(used_.front());
      used_.pop_front();
      lock.unlock();
      end(instance);
      lock.lock();
      continue;
    }
    if (closed_) return;
    if (wanted_ && static_cast<int>(ready_.size()) + preparing_ < size) {
      ++preparing_;
      lock.unlock();
      RecordPtr instance;
      try {
        instance = manager_->prepareWebInstance();
      } catch (const std::exception& e) {
        trace(errorValue(e), PosInfos{kTraceClass, "prepare", __LINE__});
      }
      lock.lock();
      --preparing_;
      if (instance) {
        ready_.push_back(std::move(instance));
        readyWake_.notify_one();
      } else {
        // A teardown is running, or the instance could not be made: the next request asks
        // again, rather than this thread trying without end.
        wanted_ = false;
      }
      continue;
    }
    ++idle_;
    if (used_.empty()) {
      ++sleeping_;
      wake_.wait(lock);
      --sleeping_;
    } else {
      // The ends wait to be done a few at once.
      wake_.wait_for(lock, kEndDelay, [this] { return closed_ || used_.size() >= kEndBatch; });
    }
    --idle_;
  }
}

void LuaInstancePool::close() {
  std::vector<std::thread> running;
  {
    std::lock_guard guard(mutex_);
    if (closed_) return;
    closed_ = true;
    running.swap(threads_);
  }
  wake_.notify_all();
  readyWake_.notify_all();
  for (auto& t : running) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
  std::deque<RecordPtr> left;
  {
    std::lock_guard guard(mutex_);
    left.swap(ready_);
    for (auto& r : used_) left.push_back(std::move(r));
    used_.clear();
  }
  for (const auto& r : left) end(r);
}

}  // namespace hlua
