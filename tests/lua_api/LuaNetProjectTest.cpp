#include <gtest/gtest.h>

#include <fstream>

#include "app/ProjectRun.h"
#include "net/TestHttpServer.h"

namespace {

// The real binary runs a script that loads from a local server with URLLoader and Net.Http.
TEST(LuaNetProject, ScriptLoadsUrlsBetweenFrames) {
  test::TestHttpServer server;
  ASSERT_GT(server.port(), 0);
  test::ProjectRun run("http_client");
  std::ofstream(run.dir() / "assets" / "project" / "port.lua") << "return " << server.port() << "\n";
  run.start();
  EXPECT_EQ(run.wait(30), 3) << run.output();
  std::string out = run.output();
  for (const char* line : {
           "request returned before its answer: true",
           "get complete 200 {\"method\": \"GET\", \"path\": \"/echo?q=1\"",
           "\"x-test\": \"yes\"",
           "post complete 200 {\"method\": \"POST\"",
           "\"body\": \"name=a%20b\"",
           "redirect complete 200 {\"method\": \"GET\", \"path\": \"/echo?via=rel\"",
           "missing ioError 404 status 404",
           "binary complete 200 bytes 1000",
           "http status 200",
           "http data {\"method\": \"GET\", \"path\": \"/echo?k=v\"",
           "http big body intact: true",
           "all done after frames>0: true",
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

// The real binary meets network faults while its frame loop runs: each ends in an error or an
// "ioError" within its time-out, and the frames never stop for one.
TEST(LuaNetProject, FaultsEndWithinTheirTimeOutAndFramesGoOn) {
  test::TestHttpServer server;
  ASSERT_GT(server.port(), 0);
  test::ProjectRun run("net_faults");
  std::ofstream(run.dir() / "assets" / "project" / "port.lua") << "return " << server.port() << "\n";
  run.start();
  EXPECT_EQ(run.wait(40), 3) << run.output();
  std::string out = run.output();
  // Each case's line: it ended in time, and the reason it gives (curl words a connection that
  // times out in more than one way, always with the milliseconds it waited).
  struct Case {
    const char *line, *reason;
  } cases[] = {
      {"URLLoader, unreachable host: ioError within the time-out: true", " ms"},
      {"URLLoader, a server that never answers: ioError within the time-out: true", "Timed out"},
      {"Net.Http, unreachable host: error within the time-out: true", " ms"},
      {"Net.Http, reset mid-transfer: error within the time-out: true", "Connection reset by peer"},
      {"Net.Http, a server that never answers: error within the time-out: true", "Timed out"},
      {"socket, unreachable host: error within the time-out: true", "Failed to connect on 127.0.0.1:"},
      {"TLS socket, unreachable host: error within the time-out: true", "Failed to connect on 127.0.0.1:"},
      {"socket, a server that never answers: error within the time-out: true", ": Timeout)"},
      {"TLS socket, a server that never answers: error within the time-out: true", ": Timeout)"},
      {"frames kept coming, the longest gap under a second: true", ""},
  };
  for (const Case& c : cases) {
    size_t at = out.find(c.line);
    ASSERT_NE(at, std::string::npos) << c.line << "\n" << out;
    std::string line = out.substr(at, out.find('\n', at) - at);
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
  }
}

}  // namespace
