/*
 * Writes the Lua annotation files to a temporary folder and compares them with the live class
 * registry and freshly built module tables. Class headers are sought in classes.lua, module names
 * in Lib.lua, and table entries, listed by walk, in the file of their module. A temporary Lua
 * instance supplies the context for building the modules and is terminated after the walk. The
 * files then go through luac5.4 and luacheck, so the test needs both installed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "app/TypeEmitter.h"
#include "core/ClassRegistry.h"
#include "core/Convert.h"
#include "core/LazyRecord.h"
#include "host/DefaultLuaVars.h"
#include "host/LuaManager.h"
#include "project/TempDir.h"
#include "stdlib/Shell.h"

namespace brindle {
namespace {

using test::shell;
using test::shellQuoted;

// A file that cannot be opened reads as empty, so it shows up as a failed search in the checks.
std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every table path under `path` whose entries the annotations must list, with its keys.
void walk(const std::string& path, const Value& value, std::vector<std::pair<std::string, std::string>>& out) {
  RecordPtr record = value.record();
  // A lazy record is resolved here so that its entries are listed like those of a plain one; a
  // value that is neither ends the recursion.
  if (auto lazy = value.as<LazyRecord>()) record = lazy->record();
  if (!record) return;
  for (const auto& [name, v] : *record) {
    // A nested table appears as a key of its parent before its own entries: table A holding B
    // holding c gives (A, B), then (A.B, c). Nothing remembers visited tables, so they must not
    // form a cycle.
    out.emplace_back(path, name);
    walk(path + "." + name, v, out);
  }
}

// The annotations list every class of the registry and every entry of every Lib table, walked
// here and not from a fixed list (modules and classes are added all the time); the files are
// valid Lua and clean under luacheck.
TEST(TypeEmitter, AnnotatesEveryRegisteredClassAndEveryLibEntry) {
  test::TempDir tmp;
  const std::filesystem::path out = tmp.file("types");
  size_t files = TypeEmitter::write(out.string());
  // One file for each module, plus the classes.lua and Lib.lua read below.
  EXPECT_EQ(files, hlua::DefaultLuaVars::modules().size() + 2);

  std::string classes = readAll(out / "classes.lua");
  for (const ClassInfo* info : ClassRegistry::all()) {
    // The leading newline ties the match to a line start, and the newline searched after the name
    // keeps a longer name with the same beginning from matching.
    std::string header = "\n---@class " + info->name();
    // A header may leave the base out, but one that names a base must name the registered one.
    bool withBase = info->base() && classes.find(header + " : " + info->base()->name() + "\n") != std::string::npos;
    EXPECT_TRUE(withBase || classes.find(header + "\n") != std::string::npos) << info->name();
    EXPECT_NE(classes.find(header + ".static\n"), std::string::npos) << info->name();
  }

  std::string lib = readAll(out / "Lib.lua");
  auto manager = hlua::LuaManager::create();
  RecordPtr instance = manager->makeLuaInstance(hlua::LuaManager::luaSessions, "walk", false, Value(), nullptr);
  ASSERT_TRUE(instance);
  hlua::ModuleContext context{manager, instance, fn([](int, bool) {})};
  size_t entries = 0;
  for (const auto& m : hlua::DefaultLuaVars::modules()) {
    EXPECT_NE(lib.find(std::string("---@field ") + m.name + " "), std::string::npos) << m.name;
    std::string text = readAll(out / (std::string("Lib.") + m.name + ".lua"));
    std::vector<std::pair<std::string, std::string>> keys;
    walk(std::string("Lib.") + m.name, m.build(context), keys);
    for (const auto& [path, name] : keys) {
      size_t block = text.find("---@class " + path + "\n");
      ASSERT_NE(block, std::string::npos) << path;
      // Limits the search to this table's block, so a field of the same name in another table does
      // not count. With no blank line after it, substr runs to the end of the text.
      size_t end = text.find("\n\n", block);
      std::string fields = text.substr(block, end - block);
      // The space after the name keeps "get" from matching "getText".
      bool plain = fields.find("\n---@field " + name + " ") != std::string::npos;
      bool quoted = fields.find("\n---@field [\"" + name + "\"] ") != std::string::npos;
      EXPECT_TRUE(plain || quoted) << path << "." << name;
      ++entries;
    }
  }
  manager->terminateLuaInstance(instance);
  // Guards against a walk that finds next to nothing, where the loop above would have little to
  // check.
  EXPECT_GT(entries, 100u);

  // Typed from the binding tables: a method's parameters and result, a property, a constructor.
  EXPECT_NE(classes.find("---@field addChild fun(self: brindle.display.DisplayObjectContainer, arg1: "
                         "brindle.display.DisplayObject): brindle.display.DisplayObject"),
            std::string::npos);
  EXPECT_NE(classes.find("---@class brindle.display.Sprite : brindle.display.DisplayObjectContainer\n"),
            std::string::npos);

  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    // With -p luac only parses and writes no bytecode file.
    auto luac = shell("luac5.4 -p " + shellQuoted(entry.path().string()));
    EXPECT_EQ(luac.code, 0) << entry.path() << ": " << luac.output;
  }
  auto check = shell("luacheck --no-color --codes " + shellQuoted(out.string()));
  EXPECT_EQ(check.code, 0) << check.output;
}

}  // namespace
}  // namespace brindle
