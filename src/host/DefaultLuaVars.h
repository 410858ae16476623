#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Function.h"
#include "core/Object.h"
#include "core/Record.h"
#include "host/ModuleContext.h"

namespace hlua {

class LuaManager;

// The world every Lua instance starts with: the global `Lib` with the declaration modules,
// the module loader chunk, and the project-path helpers that the modules and the boot share.
class DefaultLuaVars : public brindle::Object {
  BRINDLE_OBJECT
 public:
  // One entry of `Lib`: its name and the function that builds its table for an instance.
  struct Module {
    const char* name;
    brindle::Value (*build)(const ModuleContext& context);
  };
  // Installs the `Lib` entries (in the order `Lib` lists them) and hooks the project database:
  // a connection that `ProjectHelper::openProject` opens becomes `connection`. Called once on
  // the way from `main` (the boot, the test and benchmark mains), before the first instance.
  static void install(std::span<const Module> modules);
  // The entries installed.
  static std::span<const Module> modules();

  // The first chunk of every instance: `require` for project paths and `print` into the log.
  static const char* const LOADER_SCRIPT;

  // The open project database, or null.
  static brindle::Value connection;

  // { Lib = { Away3D, Media, OAuth, Project, Reflect, SQLight, Sys, Web, WebServer, WebView } },
  // each built afresh for this instance.
  static brindle::RecordPtr getNME(const std::shared_ptr<LuaManager>& manager,
                                   const brindle::RecordPtr& instance,
                                   const brindle::FunctionPtr& exitFunction);
  // The project path form of `path`: trimmed, backslashes turned into "/", beginning with "/".
  static std::string normalizePath(const brindle::Value& path);
  // The content at the project path `path`: the stored content (text or bytes, or null) of the
  // open project database's item, or without a database the bytes of the file in the project
  // folder. Raises "Path not found: " with the path for a path that has neither, and for a
  // folder path with a ".." segment.
  static brindle::Value getPathContent(const brindle::Value& path);

  // The global through which the loader chunk receives `projectContentFunction`, which takes it
  // out of the globals.
  static const char* const PROJECT_CONTENT_GLOBAL;
  // `require`'s reader of the project database: the text of the module at a project path, or
  // null when no project database is open (the loader then reads the project folder).
  static brindle::FunctionPtr projectContentFunction();
  static brindle::Value projectModuleText(const brindle::Value& path);
  // Whether the project path has a ".." segment, which in a folder project would reach files
  // outside the project folder: such a path names nothing.
  static bool hasParentSegment(std::string_view path);
};

}  // namespace hlua
