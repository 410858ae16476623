/*
 * Runs Lua snippets inside a real manager and instance, so that a test can compare what a script
 * returns and what it logs. The constructor builds the manager, then the instance, and starts it;
 * globals have to be given to `define` before a `run` that reads them. ProjectDir puts project
 * files on disk and is declared before the harness in a test, so that it is destroyed after it.
 */
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/Convert.h"
#include "core/Function.h"
#include "core/Record.h"
#include "host/InstanceRecord.h"
#include "host/LuaLib.h"
#include "host/LuaManager.h"
#include "lua_api/LuaProject.h"
#include "platform/display/window/Assets.h"

namespace test {

using namespace brindle;

// One Lua instance of a fresh manager whose log lines are collected. Scripts run by `run`
// see the globals given to `define` besides `Lib`.
class ScriptHarness {
 public:
  explicit ScriptHarness(const std::string& name = "main", bool withLog = true) {
    manager = hlua::LuaManager::create();
    FunctionPtr log;
    if (withLog) {
      // The function captures `this`; the mutex member makes the harness impossible to copy or
      // move, so the pointer holds until the destructor.
      log = makeFunction([this](Args a) -> Value {
        std::lock_guard lock(mutex_);
        lines_.push_back(arg<std::string>(a, 0));
        return {};
      });
    }
    instance = manager->makeLuaInstance(hlua::LuaManager::luaSessions, name, true, Value(), log);
    manager->runLuaInstance("", instance, nullptr);
  }
  // Ends the instance in the destructor's body, while the mutex and the lines used by the log
  // function still exist.
  ~ScriptHarness() { manager->terminateLuaInstance(instance); }

  std::shared_ptr<hlua::LuaLib> lua() const { return instance->get(hlua::InstanceRecord::LUA).as<hlua::LuaLib>(); }
  void define(const RecordPtr& globals) { lua()->setVars(globals); }
  Value run(const std::string& source, const std::string& chunk = "main") {
    return manager->execute(instance, source, chunk);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::string lastLine() const {
    std::lock_guard lock(mutex_);
    return lines_.empty() ? std::string() : lines_.back();
  }

  std::shared_ptr<hlua::LuaManager> manager;
  RecordPtr instance;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A temporary application directory with project files; the project module reads from it
// while the object lives.
class ProjectDir {
 public:
  ProjectDir() {
    // The process id keeps parallel test processes apart, the counter the objects within one
    // process.
    root_ = std::filesystem::temp_directory_path() /
            ("brindle-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(root_ / "assets" / "project");
    display::Assets::setApplicationDirectory(root_.string());
  }
  ~ProjectDir() {
    display::Assets::setApplicationDirectory("");
    std::error_code ec;
    // This overload stores a file system error instead of throwing it out of the destructor.
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  void write(const std::string& projectPath, const std::string& content) {
    // Drops the leading slash, so "/m.lua" lands in assets/project/m.lua below the root; joining
    // an absolute path would replace the root altogether.
    auto path = root_ / "assets" / "project" / projectPath.substr(1);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

 private:
  static int& counter() {
    static int c = 0;
    return c;
  }
  std::filesystem::path root_;
};

}  // namespace test
