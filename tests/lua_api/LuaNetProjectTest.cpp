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
           "all done after frames>0: true",
       }) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
}

}  // namespace
