#include "host/LuaInstancePool.h"

#include <sched.h>

#include <algorithm>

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

// A thread with nothing to do dozes this long at a time, a few times, before it sleeps until
// woken: under a steady load it finds new work by itself, and the worker wakes nobody.
constexpr auto kDoze = std::chrono::milliseconds(20);
constexpr int kDozes = 10;
// A dozing thread is woken early once this many of its used instances wait to be ended.
constexpr size_t kEndBatch = 4;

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
      .staticMethod("defaultThreads", [] { return LuaInstancePool::defaultThreads(); })
      .build();
  return info;
}

int LuaInstancePool::defaultThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  // The worker keeps a core of its own; more threads than this only wait for each other.
  return std::clamp(cores - 1, 1, 8);
}

int LuaInstancePool::defaultSize(int threads) { return std::max(8, 4 * threads); }

LuaInstancePool::LuaInstancePool(std::shared_ptr<LuaManager> manager, int size, int threads)
    : size(size < 0 ? defaultSize(threads < 0 ? defaultThreads() : threads) : size),
      threads(threads < 0 ? defaultThreads() : threads),
      manager_(std::move(manager)) {}

LuaInstancePool::~LuaInstancePool() { close(); }

int LuaInstancePool::ready() const {
  std::lock_guard guard(mutex_);
  return static_cast<int>(ready_.size());
}

bool LuaInstancePool::wantsMoreLocked() const {
  return wanted_ && !closed_ && static_cast<int>(ready_.size()) + preparing_ < size;
}

void LuaInstancePool::wakeLocked(int index, bool dozing) {
  Worker& w = *workers_[static_cast<size_t>(index)];
  if (w.sleeping || (dozing && w.dozing)) {
    w.sleeping = false;
    w.dozing = false;
    w.wake.notify_one();
  }
}

RecordPtr LuaInstancePool::take(const std::string& name, const Value& webClient, const FunctionPtr& logLua) {
  if (LuaManager::isLuaTerminating) return nullptr;
  RecordPtr record;
  {
    std::unique_lock lock(mutex_);
    if (!closed_ && size > 0 && threads > 0) {
      wanted_ = true;
      // The threads start with the first request that wants an instance.
      if (!started_) {
        started_ = true;
        for (int i = 0; i < threads; ++i) workers_.push_back(std::make_unique<Worker>());
        for (int i = 0; i < threads; ++i) workers_[static_cast<size_t>(i)]->thread = std::thread([this, i] { loop(i); });
      }
      // One that is being made is ready sooner than one made here from nothing, and making one
      // here beside the threads only slows all of them down.
      if (ready_.empty() && preparing_ > 0) {
        readyWake_.wait_for(lock, std::chrono::milliseconds(50), [this] { return !ready_.empty() || closed_; });
      }
      if (!ready_.empty()) {
        record = std::move(ready_.front().record);
        makers_[record.get()] = ready_.front().maker;
        ready_.pop_front();
      }
      // Sleeping threads are woken whenever there is room; dozing ones, which look by
      // themselves soon, only once the pool has run half empty.
      if (wantsMoreLocked()) {
        bool low = static_cast<int>(ready_.size()) + preparing_ <= size / 2;
        for (int i = 0; i < threads; ++i) wakeLocked(i, low);
      }
    }
  }
  if (!record) {
    record = manager_->prepareWebInstance();
    if (!record) return nullptr;
  }
  if (!manager_->adoptWebInstance(record, name, webClient, logLua)) {
    {
      std::lock_guard guard(mutex_);
      makers_.erase(record.get());
    }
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
    auto it = makers_.find(instance.get());
    int maker = it == makers_.end() ? -1 : it->second;
    if (it != makers_.end()) makers_.erase(it);
    if (!closed_ && started_) {
      if (maker >= 0) {
        auto& used = workers_[static_cast<size_t>(maker)]->used;
        used.push_back(instance);
        wakeLocked(maker, used.size() >= kEndBatch);
      } else {
        unowned_.push_back(instance);
        for (int i = 0; i < threads; ++i) wakeLocked(i, unowned_.size() >= kEndBatch);
      }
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

void LuaInstancePool::loop(int index) {
  Worker& me = *workers_[static_cast<size_t>(index)];
  int idle = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Ending comes first: it gives memory back, and the worker is not waiting for it.
    if (!me.used.empty() || !unowned_.empty()) {
      std::deque<RecordPtr> batch;
      batch.swap(me.used);
      if (!unowned_.empty()) {
        batch.push_back(std::move(unowned_.front()));
        unowned_.pop_front();
      }
      lock.unlock();
      for (const auto& r : batch) end(r);
      batch.clear();
      lock.lock();
      idle = 0;
      continue;
    }
    if (closed_) return;
    if (wantsMoreLocked()) {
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
        ready_.push_back({std::move(instance), index});
        readyWake_.notify_one();
      } else {
        // A teardown is running, or the instance could not be made: the next request asks
        // again, rather than this thread trying without end.
        wanted_ = false;
      }
      idle = 0;
      continue;
    }
    if (idle < kDozes) {
      ++idle;
      me.dozing = true;
      me.wake.wait_for(lock, kDoze);
      me.dozing = false;
    } else {
      me.sleeping = true;
      me.wake.wait(lock, [&] { return !me.sleeping || closed_; });
      me.sleeping = false;
      idle = 0;
    }
  }
}

void LuaInstancePool::close() {
  std::vector<std::unique_ptr<Worker>> running;
  {
    std::lock_guard guard(mutex_);
    if (closed_) return;
    closed_ = true;
    for (auto& w : workers_) {
      w->sleeping = false;
      w->wake.notify_all();
    }
  }
  readyWake_.notify_all();
  for (auto& w : workers_) {
    if (!w || !w->thread.joinable()) continue;
    if (w->thread.get_id() == std::this_thread::get_id()) {
      // Closed from one of its own threads: that thread still runs this loop, so its record stays.
      w->thread.detach();
      static_cast<void>(w.release());
    } else {
      w->thread.join();
    }
  }
  std::deque<RecordPtr> left;
  {
    std::lock_guard guard(mutex_);
    for (auto& p : ready_) left.push_back(std::move(p.record));
    ready_.clear();
    for (auto& w : workers_) {
      if (!w) continue;
      for (auto& r : w->used) left.push_back(std::move(r));
      w->used.clear();
    }
    for (auto& r : unowned_) left.push_back(std::move(r));
    unowned_.clear();
    makers_.clear();
    running.swap(workers_);
  }
  for (const auto& r : left) end(r);
}

}  // namespace hlua
