#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/Function.h"
#include "core/Object.h"
#include "core/Record.h"

namespace hlua {

class LuaManager;

// The world every Lua instance starts with: the global `Lib` with the declaration modules,
// the module loader chunk, and the project-path helpers that the modules and the boot share.
class DefaultLuaVars : public brindle::Object {
  BRINDLE_OBJECT
 public:
  // Builds one `Lib` entry for an instance from (manager, instance record, exit function).
  using Declaration = std::function<brindle::Value(const std::shared_ptr<LuaManager>&,
                                                   const brindle::RecordPtr&,
                                                   const brindle::FunctionPtr&)>;
  // The declaration modules register their entries here, in the order `Lib` lists them.
  static void addDeclaration(std::string name, Declaration build);
  static void removeDeclaration(const std::string& name);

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
  // The stored content (text or bytes) of the project database item at `path`, or null.
  static brindle::Value getPathContent(const brindle::Value& path);
};

}  // namespace hlua
