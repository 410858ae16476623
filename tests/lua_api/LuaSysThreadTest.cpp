#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "app/ProjectRun.h"
#include "core/ErrorOf.h"
#include "stdlib/net/Socket.h"
#include "host/ScriptCases.h"
#include "stdlib/Shell.h"
#include "platform/display/window/Lib.h"
#include "project/TempDir.h"

namespace test {
namespace {

using hlua::LuaManager;

// Waits, bounded, until no script thread of this process runs.
bool threadsLeft(int baseline = 0, double seconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (LuaManager::totalThreads > baseline) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool logHas(const ScriptHarness& h, const std::string& text) {
  for (const std::string& line : h.lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// A bounded wait for the creator's next message, in the script itself.
const char* const kAwait =
    "local function await() for i = 1, 1000 do "
    "  local m = Lib.Sys.VM.Thread._.readMessage(false) if m ~= nil then return m end Lib.Sys.sleep(0.005) "
    "end return 'timeout' end ";

TEST(LuaSysThread, TwoThreadsExchangeMessages) {
  ScriptHarness h;
  int before = LuaManager::totalThreads;
  // The main script starts two threads; each gets the main thread and the other's handle,
  // they play ping-pong and the second reports to the main thread.
  Value got = h.run(std::string(kAwait) +
                    "local T = Lib.Sys.VM.Thread "
                    "local a = T.create([[local T = Lib.Sys.VM.Thread._ "
                    "  local peer = T.readMessage(true) local m = T.readMessage(true) "
                    "  peer:sendMessage({text = m.text .. ' pong', n = m.n + 1})]]) "
                    "local b = T.create([[local T = Lib.Sys.VM.Thread._ "
                    "  local start = T.readMessage(true) "
                    "  start.peer:sendMessage({text = 'ping', n = 1}) "
                    "  local reply = T.readMessage(true) "
                    "  start.main:sendMessage(reply.text .. ' ' .. reply.n .. ' ' .. tostring(T.current() ~= start.main))]]) "
                    "a:sendMessage(b) b:sendMessage({peer = a, main = T._.current()}) "
                    "return await()");
  EXPECT_EQ(got.toString(), "ping pong 2 true") << h.lastLine();
  EXPECT_TRUE(threadsLeft(before));
  EXPECT_TRUE(h.instance->get("threads").array()->empty());
}

// A message is the receiver's own: a buffer filled by the thread does not change under the
// sender, who gets the thread's result only by its answer.
TEST(LuaSysThread, MessagesAreCopiesOfTheirBuffersAndTables) {
  ScriptHarness h;
  int before = LuaManager::totalThreads;
  Value got = h.run(std::string(kAwait) +
                    "local T = Lib.Sys.VM.Thread "
                    "local w = T.create([[local T = Lib.Sys.VM.Thread._ "
                    "  local m = T.readMessage(true) "
                    "  m.buf:set(0, 7) m.list[1] = 'changed' "
                    "  m.from:sendMessage({buf = m.buf, list = m.list, same = m.buf == m.again})]]) "
                    "local buf = Lib.Sys.IO.Bytes._.alloc(4) "
                    "local list = {'kept'} "
                    "w:sendMessage({buf = buf, again = buf, list = list, from = T._.current()}) "
                    "local r = await() "
                    "return table.concat({buf:get(0), list[1], r.buf:get(0), r.list[1], tostring(r.same)}, ' ')");
  EXPECT_EQ(got.toString(), "0 kept 7 changed true") << h.lastLine();
  EXPECT_TRUE(threadsLeft(before));
}

TEST(LuaSysThread, AThreadsErrorIsLoggedAndItsBookkeepingUndone) {
  ProjectDir project;
  project.write("/worker.lua", "error('worker failed')");
  ScriptHarness h;
  int before = LuaManager::totalThreads;
  // The creator goes on after `create`: the error never reaches it.
  EXPECT_EQ(h.run("Lib.Sys.VM.Thread.create(\"error('boom in a thread')\") return 'went on'").toString(), "went on");
  EXPECT_TRUE(threadsLeft(before));
  EXPECT_TRUE(logHas(h, "boom in a thread")) << h.lastLine();
  EXPECT_TRUE(h.instance->get("threads").array()->empty());
  EXPECT_EQ(LuaManager::totalThreads, before);

  // A thread made from a project path is named by it, with either slash.
  for (const char* path : {"/worker.lua", "\\\\worker.lua"}) {
    h.run(std::string("Lib.Sys.VM.Thread.create('") + path + "')");
    EXPECT_TRUE(threadsLeft(before));
  }
  EXPECT_TRUE(logHas(h, "\"/worker.lua\"]:1: worker failed")) << h.lastLine();
  EXPECT_TRUE(logHas(h, "\"\\worker.lua\"]:1: worker failed")) << h.lastLine();

  expectCases(h, {
      {"nil", "return select(2, pcall(Lib.Sys.VM.Thread.create, nil))", "Nil path or script"},
      {"missing path", "return select(2, pcall(Lib.Sys.VM.Thread.create, '/none.lua'))", "Path not found: /none.lua"},
      {"the host thread class", "return tostring(Lib.Sys.VM.Thread._)", "brindle.thread.Thread"},
  });
  EXPECT_EQ(LuaManager::totalThreads, before);
}

TEST(LuaSysThread, EndingTheCreatorEndsItsThreads) {
  int before = LuaManager::totalThreads;
  {
    ScriptHarness h;
    // Busy, waiting for a message, asleep: every kind of thread ends with its creator.
    h.run("Lib.Sys.VM.Thread.create('while true do end') "
          "Lib.Sys.VM.Thread.create('Lib.Sys.VM.Thread._.readMessage(true) error(\"not reached\")') "
          "Lib.Sys.VM.Thread.create('Lib.Sys.sleep(1000) error(\"not reached\")')");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (h.instance->get("threads").array()->size() < 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(h.instance->get("threads").array()->size(), 3u);
    EXPECT_EQ(LuaManager::totalThreads, before + 3);
    h.manager->terminateLuaInstance(h.instance);
    EXPECT_TRUE(threadsLeft(before, 5));
    EXPECT_FALSE(logHas(h, "not reached"));
  }
  EXPECT_EQ(LuaManager::totalThreads, before);
}

// One thread waits in `accept` on a listener of its creator's, another in a read on a connection
// it accepted itself: ending the creator shuts both sockets down, so both calls return and both
// threads end, and the accepted connection is closed.
TEST(LuaSysThread, EndingTheCreatorWakesThreadsBlockedOnSockets) {
  int before = LuaManager::totalThreads;
  auto client = std::make_shared<brindle::net::Socket>();
  client->setTimeout(Value(5.0));
  {
    ScriptHarness h;
    h.run(R"(
      local T = Lib.Sys.VM.Thread
      listener = Lib.Sys.Net.Socket.new() listener:bind('127.0.0.1', 0) listener:listen(1)
      local acceptor = T.create([[local m = Lib.Sys.VM.Thread._.readMessage(true)
        m.main:sendMessage('accepting') m.listener:accept() m.main:sendMessage('not reached')]])
      acceptor:sendMessage({ main = T._.current(), listener = listener })
      local reader = T.create([[local m = Lib.Sys.VM.Thread._.readMessage(true)
        local s = Lib.Sys.Net.Socket.new() s:bind('127.0.0.1', 0) s:listen(1)
        m.main:sendMessage(s:host().port) local c = s:accept() m.main:sendMessage('reading')
        c.input:readByte() m.main:sendMessage('not reached')]])
      reader:sendMessage({ main = T._.current() })
      local selector = T.create([[local m = Lib.Sys.VM.Thread._.readMessage(true)
        m.main:sendMessage('selecting') Lib.Sys.Net.Socket._.select({}, {}, {}, 1e9)
        m.main:sendMessage('not reached')]])
      selector:sendMessage({ main = T._.current() })
    )");
    std::vector<std::string> said;
    auto hear = [&](const std::string& what, int tries = 100) {
      for (int i = 0; i < tries; ++i) {
        if (std::find(said.begin(), said.end(), what) != said.end()) return true;
        if (auto m = Thread::current()->readMessageFor(0.05)) {
          if (m->isInt()) client->connect(Value("127.0.0.1"), static_cast<int>(m->toInt()));
          said.push_back(m->toString());
        }
      }
      return false;
    };
    ASSERT_TRUE(hear("accepting"));
    ASSERT_TRUE(hear("reading"));
    ASSERT_TRUE(hear("selecting"));
    EXPECT_EQ(LuaManager::totalThreads, before + 3);
    h.manager->terminateLuaInstance(h.instance);
    EXPECT_TRUE(threadsLeft(before, 5));
    EXPECT_FALSE(hear("not reached", 4));
  }
  EXPECT_EQ(LuaManager::totalThreads, before);
  EXPECT_EQ(errorOf([&] { client->input()->readByte(); }), "End of stream");
}

TEST(LuaSysThread, NoThreadsInAWebRequest) {
  auto manager = LuaManager::create();
  // Any web client will do: the module only asks whether there is one.
  auto web = manager->makeLuaInstance(LuaManager::luaWebSessions, "page.lua", false, Bytes::ofString("client"), nullptr);
  manager->runLuaInstance("", web, nullptr);
  auto lua = web->get("lua").as<hlua::LuaLib>();
  EXPECT_TRUE(lua->execute("return Lib.Sys.VM ~= nil and Lib.Sys.VM.Thread == nil", "check").boolValue());
  manager->terminateLuaInstance(web);
}

TEST(LuaSysThread, TeardownCompletesOnlyAfterTheLastThreadLeft) {
  brindle::test::TempDir dir;
  std::string fifo = dir.file("gate");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto manager = LuaManager::create();
  auto main = manager->makeLuaInstance(LuaManager::luaSessions, "main", true, Value(), nullptr);
  manager->runLuaInstance("", main, nullptr);
  ASSERT_TRUE(threadsLeft());
  // The thread waits in a host call that nothing interrupts: reading a pipe nobody writes.
  auto lua = main->get("lua").as<hlua::LuaLib>();
  lua->setVars(Record::make({{"gate", fifo}}));
  lua->execute("local t = Lib.Sys.VM.Thread.create([[local main = Lib.Sys.VM.Thread._.readMessage(true) "
               "main:sendMessage('reading') Lib.Sys.IO.File._.getContent(']] .. gate .. [[')]]) "
               "t:sendMessage(Lib.Sys.VM.Thread._.current())",
               "main");
  std::optional<Value> said;
  for (int i = 0; i < 100 && !(said && said->toString() == "reading"); ++i) {
    said = Thread::current()->readMessageFor(0.1);
  }
  ASSERT_TRUE(said && said->toString() == "reading");

  // Once the pipe has a writer, the thread's read is under way and waits for the data.
  int fd = -1;
  for (int i = 0; i < 1000 && fd < 0; ++i) {
    fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(fd, 0) << strerror(errno);

  int disposed = 0;
  manager->dispose(makeFunction([&](Args) {
    ++disposed;
    return Value();
  }));
  for (int i = 0; i < 5; ++i) display::Lib::step();
  EXPECT_EQ(disposed, 0);
  EXPECT_EQ(LuaManager::totalThreads, 1);

  ASSERT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
  for (int i = 0; i < 2000 && disposed == 0; ++i) {
    display::Lib::step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(disposed, 1);
  EXPECT_EQ(LuaManager::totalThreads, 0);
  EXPECT_FALSE(LuaManager::isLuaTerminating);
}

// The real binary: a worker thread from a project file writes an archive that unzip accepts,
// and the exit's teardown stops a thread that never ends by itself.
TEST(LuaSysThreadProject, AWorkerWritesAnArchiveAndTheExitStopsASpinningWorker) {
  ProjectRun run("sys_threads");
  EXPECT_EQ(run.run(30), 6) << run.output();
  EXPECT_EQ(run.read("result.txt"), "written docs/=0,docs/text.txt=4000,raw.bin=4") << run.output();
  brindle::test::ShellResult t = brindle::test::shell("unzip -t " + brindle::test::shellQuoted((run.dir() / "out.zip").string()));
  EXPECT_EQ(t.code, 0) << t.output;
}

}  // namespace
}  // namespace test
