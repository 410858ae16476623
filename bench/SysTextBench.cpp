// Lib.Sys's JSON, XML and SHA-256 beside what a Lua user would otherwise install, in one run:
// lua-cjson and LuaExpat's lxp.lom (Debian's packages for Lua 5.4) on the same Lua 5.4 library,
// and coreutils' sha256sum. Brindle's side runs in a full script instance through the binding;
// the peers' in a plain Lua state that loads the module. Both sides read the same text and
// produce or read ordinary Lua tables. bench/systext_vs_peers.py installs the peers, runs these
// in alternating rounds and prints the ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "InstanceFunction.h"
#include "PlainLuaFunction.h"

extern char** environ;

namespace {

using namespace brindle;

// About 1 MB of JSON: records of numbers, strings, booleans, arrays and a nested record.
const std::string& jsonText() {
  static const std::string text = [] {
    std::string s = "[";
    for (int i = 0; s.size() < 1'000'000; ++i) {
      if (i) s += ',';
      s += "{\"id\":" + std::to_string(i) + ",\"name\":\"item " + std::to_string(i) +
           "\",\"score\":" + std::to_string(i * 0.25) + ",\"active\":" + (i % 2 ? "true" : "false") +
           ",\"tags\":[\"red\",\"green\",\"blue\"],\"pos\":{\"x\":" + std::to_string(i % 640) +
           ",\"y\":" + std::to_string(i % 480) + ",\"label\":\"caf\\u00e9 \\\"" + std::to_string(i) + "\\\"\"}}";
    }
    return s + "]";
  }();
  return text;
}

// About 10 MB of XML: elements with attributes, text and nested elements.
const std::string& xmlText() {
  static const std::string text = [] {
    std::string s = "<?xml version=\"1.0\"?>\n<catalog>\n";
    for (int i = 0; s.size() < 10'000'000; ++i) {
      std::string n = std::to_string(i);
      s += "  <book id=\"b" + n + "\" lang=\"en\"><title>Book number " + n +
           " &amp; more</title><author first=\"Ann\" last=\"Lee\"/><price cur=\"EUR\">" +
           std::to_string(i % 100) + ".50</price><tags><tag>one</tag><tag>two</tag></tags></book>\n";
    }
    return s + "</catalog>\n";
  }();
  return text;
}

constexpr size_t kHashBytes = 100'000'000;

const std::string& hashFile() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() /
                     ("brindle-bench-sha-" + std::to_string(::getpid()))).string();
    std::ofstream out(p, std::ios::binary);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
    for (size_t done = 0; done < kHashBytes; done += block.size()) out.write(block.data(), block.size());
    return p;
  }();
  return path;
}

struct HashFileRemover {
  ~HashFileRemover() {
    std::error_code ec;
    std::filesystem::remove("/tmp/brindle-bench-sha-" + std::to_string(::getpid()), ec);
  }
} removeHashFile;

const char* const kBrindleJsonParse = R"lua(
local J = Lib.Sys.Json._
return function(text) local t = J.parse(text) return #t + #t[#t].tags end)lua";
const char* const kCjsonParse = R"lua(
local cjson = require("cjson")
return function(text) local t = cjson.decode(text) return #t + #t[#t].tags end)lua";

const char* const kBrindleJsonStringify = R"lua(
local J = Lib.Sys.Json._
local doc
return function(text) doc = doc or J.parse(text) return #J.stringify(doc) end)lua";
const char* const kCjsonStringify = R"lua(
local cjson = require("cjson")
local doc
return function(text) doc = doc or cjson.decode(text) return #cjson.encode(doc) end)lua";

const char* const kBrindleXml = R"lua(
local X = Lib.Sys.Xml._
return function(text)
  local count = 0
  local function walk(e)
    for _, c in ipairs(e:elements()) do
      count = count + 1
      walk(c)
    end
  end
  walk(X.parse(text))
  return count
end)lua";
const char* const kLomXml = R"lua(
local lom = require("lxp.lom")
return function(text)
  local count = 0
  local function walk(e)
    for _, c in ipairs(e) do
      if type(c) == "table" then
        count = count + 1
        walk(c)
      end
    end
  end
  local root = lom.parse(text)
  count = 1
  walk(root)
  return count
end)lua";

const char* const kBrindleSha = R"lua(
local S = Lib.Sys.Crypto.Sha256._
return function(data) return #S.encode(data) end)lua";

// ---- a plain Lua state with the peer's module

class PeerSide {
 public:
  explicit PeerSide(const char* chunk) : fn_(chunk) {}
  const std::string& error() const { return fn_.error(); }
  int64_t run(const std::string& text) { return fn_.run(text); }

 private:
  bench::PlainLuaFunction fn_;
};

// ---- a script instance with the whole Lib; the text is handed over once, as a Lua string

// The runner keeps the text in Lua, so that every round hands the same Lua string over.
std::string holdingRunner(const char* chunk) {
  return std::string("local f = (function() ") + chunk +
         " end)() return function(text) "
         "if text then held = text end return f(held) end";
}

class BrindleSide {
 public:
  explicit BrindleSide(const char* chunk) : fn_(holdingRunner(chunk)) {}
  const std::string& error() const { return fn_.error(); }
  void hold(const std::string& text) {
    const Value args[] = {text};
    fn_.run(args);
  }
  int64_t run(const std::string&) { return fn_.run({}); }

 private:
  bench::InstanceFunction fn_;
};

template <class Side>
void runScript(benchmark::State& state, const char* chunk, const std::string& text) {
  Side side(chunk);
  if constexpr (std::is_same_v<Side, BrindleSide>) side.hold(text);
  int64_t expected = -2;
  for (auto _ : state) {
    int64_t n = side.run(text);
    if (!side.error().empty()) {
      state.SkipWithError(side.error().c_str());
      break;
    }
    if (expected == -2) expected = n;
    if (n != expected || n < 0) {
      state.SkipWithError("results differ between rounds");
      break;
    }
  }
  state.counters["result"] = static_cast<double>(expected);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Json_Parse_Brindle(benchmark::State& s) { runScript<BrindleSide>(s, kBrindleJsonParse, jsonText()); }
void Json_Parse_Cjson(benchmark::State& s) { runScript<PeerSide>(s, kCjsonParse, jsonText()); }
void Json_Stringify_Brindle(benchmark::State& s) { runScript<BrindleSide>(s, kBrindleJsonStringify, jsonText()); }
void Json_Stringify_Cjson(benchmark::State& s) { runScript<PeerSide>(s, kCjsonStringify, jsonText()); }
void Xml_ParseWalk_Brindle(benchmark::State& s) { runScript<BrindleSide>(s, kBrindleXml, xmlText()); }
void Xml_ParseWalk_Lom(benchmark::State& s) { runScript<PeerSide>(s, kLomXml, xmlText()); }

void Sha256_Brindle(benchmark::State& state) {
  std::string data;
  {
    std::ifstream in(hashFile(), std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), {});
  }
  runScript<BrindleSide>(state, kBrindleSha, data);
}

// sha256sum reading the same bytes from a file in the page cache, process start included.
void Sha256_Sha256sum(benchmark::State& state) {
  const std::string& path = hashFile();
  for (auto _ : state) {
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("sha256sum"), const_cast<char*>(path.c_str()), nullptr};
    int rc = posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("sha256sum failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kHashBytes));
}

BENCHMARK(Json_Parse_Brindle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Json_Parse_Cjson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Json_Stringify_Brindle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Json_Stringify_Cjson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Xml_ParseWalk_Brindle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Xml_ParseWalk_Lom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sha256_Brindle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sha256_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
