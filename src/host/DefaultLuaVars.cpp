#include "host/DefaultLuaVars.h"

#include <vector>

#include "core/Bytes.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/LazyRecord.h"
#include "host/LuaManager.h"
#include "platform/display/window/Assets.h"
#include "project/ProjectHelper.h"
#include "project/SqliteConnection.h"

namespace hlua {

using namespace brindle;

namespace {

std::vector<DefaultLuaVars::Module>& installed() {
  static std::vector<DefaultLuaVars::Module> list;
  return list;
}

}  // namespace

Value DefaultLuaVars::connection;

// Lines end with CR LF; the separator in print's loop is one TAB character. The chunk keeps its
// own references to what it uses, so that a script that sets `debug`, `string`, `package` or
// `Lib` to something else does not break `require` and `print`. `___projectContent` is the
// host's reader of the open project database (it answers nil when none is open, and the project
// folder is read through `Lib.Project.getText`); the chunk takes it out of the globals. A module
// whose text starts with a UTF-8 byte-order mark loads without it, as Lua's own loader has it for
// files.
//
// The engine opens `package` and `debug` when a script first reads them, and gives the chunk
// `___stdlib` (a library's table, "_LOADED" for the loaded-modules table that is
// `package.loaded`) and `___where` (a stack level's source and line), so that defining
// `require` and `print` opens neither; it keeps Lua's own `require` as `package.___oldrequire`.
const char* const DefaultLuaVars::LOADER_SCRIPT =
    "local Lib, load, error, pcall, select, tostring = Lib, load, error, pcall, select, tostring\r\n"
    "local sub, format = string.sub, string.format\r\n"
    "local projectContent, stdlib, where = ___projectContent, ___stdlib, ___where\r\n"
    "___projectContent = nil\r\n"
    "___stdlib = nil\r\n"
    "___where = nil\r\n"
    "local loaded = stdlib('_LOADED')\r\n"
    "                require = function (modname)\r\n"
    "                  if sub(modname, 1, 1) ~= '/' then\r\n"
    "                    return stdlib('package')['___oldrequire'](modname)\r\n"
    "                  else\r\n"
    "                    if not loaded[modname] then\r\n"
    "                       local found, text = pcall(projectContent, modname)\r\n"
    "                       if not found then error(text, 2) end\r\n"
    "                       if text == nil then text = Lib.Project.getText(modname) end\r\n"
    "                       if sub(text, 1, 3) == '\\239\\187\\191' then text = sub(text, 4) end\r\n"
    "                       local requirecall, err = load(text, modname)\r\n"
    "                       if requirecall == nil then\r\n"
    "                         error(err, 2)\r\n"
    "                       else\r\n"
    "                         local value = requirecall()\r\n"
    "                         loaded[modname] = value ~= nil and value or true\r\n"
    "                       end\r\n"
    "                    end\r\n"
    "                    return loaded[modname]\r\n"
    "                  end\r\n"
    "                end\r\n"
    "                print = function(...)\r\n"
    "                    local args = { n = select(\"#\", ...); ... }\r\n"
    "                    local source, line = where(2)\r\n"
    "                    if not (source and line >= 0) then line = '?' end\r\n"
    "                    local msg = format(\"[print %s]:%s: \", source or '?', line)\r\n"
    "                    for i = 1, args.n do msg = msg .. (args[i] == nil and 'nil' or tostring(args[i])) .. (i < args.n and '\t' or '') end\r\n"
    "                    Lib.Sys.trace(msg)\r\n"
    "                 end";

const char* const DefaultLuaVars::PROJECT_CONTENT_GLOBAL = "___projectContent";

const ClassInfo& DefaultLuaVars::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<DefaultLuaVars>("hlua.DefaultLuaVars")
      .staticMethod("getNME", [](const Value& manager, RecordPtr instance, FunctionPtr exit) {
        return DefaultLuaVars::getNME(manager.as<LuaManager>(), instance, exit);
      })
      .staticMethod("normalizePath", [](const Value& path) { return DefaultLuaVars::normalizePath(path); })
      .staticMethod("getPathContent", [](const Value& path) { return DefaultLuaVars::getPathContent(path); })
      .staticField("connection", &DefaultLuaVars::connection)
      .build();
  return info;
}

void DefaultLuaVars::install(std::span<const Module> modules) {
  installed().assign(modules.begin(), modules.end());
  // The project database that the boot or a script opens is the one the module loader reads.
  ProjectHelper::onProjectConnection = [](const std::shared_ptr<SqliteConnection>& c) {
    DefaultLuaVars::connection = c;
  };
}

std::span<const DefaultLuaVars::Module> DefaultLuaVars::modules() { return installed(); }

RecordPtr DefaultLuaVars::getNME(const std::shared_ptr<LuaManager>& manager,
                                 const RecordPtr& instance, const FunctionPtr& exitFunction) {
  if (installed().empty()) throw Error("No Lib modules are installed");
  // `Lib` and each of its modules are built when a script first reads them: an instance pays
  // for the module tables it reads, not for all (a web page reads `Lib.Web` alone). The
  // instance record holds the state that holds these builders, so they hold it weakly.
  struct Context {
    std::weak_ptr<LuaManager> manager;
    std::weak_ptr<Record> instance;
    FunctionPtr exitFunction;
  };
  auto context = std::make_shared<const Context>(Context{manager, instance, exitFunction});
  auto lib = LazyRecord::make([context] {
    auto record = Record::make();
    for (const Module& m : installed()) {
      record->set(m.name, LazyRecord::make([context, build = m.build]() -> RecordPtr {
        ModuleContext built{context->manager.lock(), context->instance.lock(), context->exitFunction};
        if (!built.manager || !built.instance) throw Error("The instance has ended");
        Value table = build(built);
        if (auto r = table.record()) return r;
        if (auto lazy = table.as<LazyRecord>()) return lazy->record();
        return Record::make();
      }));
    }
    return record;
  });
  return Record::make({{"Lib", lib}});
}

std::string DefaultLuaVars::normalizePath(const Value& path) {
  if (path.isNull()) throw Error("Empty path");
  std::string p = path.toString();
  const char* blanks = " \t\r\n\f\v";
  size_t begin = p.find_first_not_of(blanks);
  if (begin == std::string::npos) throw Error("Empty path");
  size_t end = p.find_last_not_of(blanks);
  p = p.substr(begin, end - begin + 1);
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  if (p[0] != '/') throw Error("Incorrect path: " + p);
  return p;
}

Value DefaultLuaVars::getPathContent(const Value& path) {
  std::string p = normalizePath(path);
  if (auto project = DefaultLuaVars::connection.as<Connection>()) {
    return ProjectHelper::getPathContent(project, p);
  }
  // A folder project: the file at that path in the project folder, as Lib.Project reads it. A
  // ".." segment would reach files outside the folder, which a database project has no path
  // to either: such a path names nothing.
  BytesPtr bytes = hasParentSegment(p) ? nullptr : display::Assets::getBytes("assets/project" + p);
  if (!bytes) throw Error("Path not found: " + p);
  return bytes;
}

bool DefaultLuaVars::hasParentSegment(std::string_view path) {
  while (!path.empty()) {
    size_t slash = path.find('/');
    if (path.substr(0, slash) == "..") return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

Value DefaultLuaVars::projectModuleText(const Value& path) {
  auto project = DefaultLuaVars::connection.as<Connection>();
  if (!project) return {};
  Value content = ProjectHelper::getPathContent(project, normalizePath(path));
  if (auto bytes = content.bytes()) return bytes->toString();
  return content.isNull() ? Value("") : content;
}

FunctionPtr DefaultLuaVars::projectContentFunction() {
  static const FunctionPtr reader = fn([](const Value& path) { return projectModuleText(path); });
  return reader;
}

}  // namespace hlua
