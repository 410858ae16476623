#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/Function.h"
#include "core/Object.h"
#include "core/Record.h"

namespace hlua {

class LuaManager;

// Fresh Lua instances for the requests of one web server. Making an instance (engine state,
// libraries, the `Lib` tables, the loader chunk) costs far more than a small page, and ending
// one costs too; the pool's threads do both while the server's worker answers requests.
//
// Every instance it hands out is one that nothing has run in but the loader chunk: it is taken
// out of the pool for good, and a used one is only ever ended, never handed out again. The
// pool keeps at most `size` prepared instances. It starts preparing at the first request that
// needs one, so a server that serves only files never pays for it; when none is ready, the
// request's instance is made on the calling thread, as without a pool.
//
// A used instance is ended by the thread that made it: its memory goes back to the allocator
// arena it came from, so the threads do not wait for each other's arena locks. A thread is
// woken only when it sleeps and there is work for it; a busy one finds the work itself, so a
// loaded server pays no wake-up per request.
//
// Prepared instances are registered nowhere (not in `luaWebSessions`, not in the handler or
// observer lists) until `take` hands one out; a used one stays in `luaWebSessions` until its
// end. `close` ends every prepared instance and every used one still waiting.
class LuaInstancePool : public brindle::Object {
  BRINDLE_OBJECT
 public:
  // A size or thread count below 0 takes the default for the cores this process may run on.
  LuaInstancePool(std::shared_ptr<LuaManager> manager, int size, int threads);
  ~LuaInstancePool() override;

  // The defaults: one thread for each core the process may use but the one the server's worker
  // needs (at least one), and four prepared instances for each thread (at least eight).
  static int defaultThreads();
  static int defaultSize(int threads);

  // An instance for one request on the calling thread, registered in `luaWebSessions` under
  // `name`, answering `webClient`; null while the script world is being torn down.
  brindle::RecordPtr take(const std::string& name, const brindle::Value& webClient,
                          const brindle::FunctionPtr& logLua);
  // Runs the page's text in an instance that `take` gave.
  void run(const brindle::RecordPtr& instance, const brindle::Value& source);
  // Gives a used instance back to be ended by the pool's threads. From here on its `Lib.Web`
  // reaches no client, so nothing it still does can touch the connection's next response.
  void release(const brindle::RecordPtr& instance);
  // Stops the threads and ends what the pool holds; waits for both. A second call does nothing.
  void close();

  // Prepared instances ready to be taken.
  int ready() const;
  const int size;
  const int threads;

 private:
  struct Prepared {
    brindle::RecordPtr record;
    int maker;
  };
  struct Worker {
    std::condition_variable wake;
    std::deque<brindle::RecordPtr> used;  // its own instances, to end
    // Dozing: waiting a short while, then looking for work again. Sleeping: waiting until woken.
    bool dozing = false;
    bool sleeping = false;
    std::thread thread;
  };

  void loop(int index);
  void end(const brindle::RecordPtr& instance);
  // Under `mutex_`: wakes thread `index` when it sleeps, or when it dozes and `dozing` says so.
  void wakeLocked(int index, bool dozing);
  bool wantsMoreLocked() const;

  std::shared_ptr<LuaManager> manager_;
  mutable std::mutex mutex_;
  std::condition_variable readyWake_;  // a request waiting: an instance is ready
  std::deque<Prepared> ready_;
  // Instances handed out, by the thread that made them (-1: made by the caller of take).
  std::unordered_map<const brindle::Record*, int> makers_;
  std::deque<brindle::RecordPtr> unowned_;  // used instances that no pool thread made
  std::vector<std::unique_ptr<Worker>> workers_;
  int preparing_ = 0;
  bool started_ = false;
  bool wanted_ = false;
  bool closed_ = false;
};

}  // namespace hlua
