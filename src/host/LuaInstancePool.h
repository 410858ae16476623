#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
// Prepared instances are registered nowhere (not in `luaWebSessions`, not in the handler or
// observer lists) until `take` hands one out; a used one stays in `luaWebSessions` until its
// end. `close` ends every prepared instance and every used one still waiting.
class LuaInstancePool : public brindle::Object {
  BRINDLE_OBJECT
 public:
  LuaInstancePool(std::shared_ptr<LuaManager> manager, int size, int threads);
  ~LuaInstancePool() override;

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
  void loop();
  void end(const brindle::RecordPtr& instance);

  std::shared_ptr<LuaManager> manager_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;       // the pool's threads: work to do
  std::condition_variable readyWake_;  // a request waiting: an instance is ready
  std::deque<brindle::RecordPtr> ready_;
  std::deque<brindle::RecordPtr> used_;
  int preparing_ = 0;
  int idle_ = 0;      // threads waiting for work
  int sleeping_ = 0;  // of those, the ones with no end to do either
  bool wanted_ = false;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace hlua
