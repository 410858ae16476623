#include "host/DefaultLuaVars.h"

#include <vector>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "host/LuaManager.h"
#include "project/ProjectHelper.h"
#include "project/SqliteConnection.h"

namespace hlua {

using namespace brindle;

namespace {

struct Entry {
  std::string name;
  DefaultLuaVars::Declaration build;
};

std::vector<Entry>& declarations() {
  static std::vector<Entry> list;
  return list;
}

// The project database that the boot or a script opens is the one the module loader reads.
const bool connectionHooked = [] {
  ProjectHelper::onProjectConnection = [](const std::shared_ptr<SqliteConnection>& c) {
    DefaultLuaVars::connection = c;
  };
  return true;
}();

}  // namespace

Value DefaultLuaVars::connection;

// Lines end with CR LF; the separator in print's loop is one TAB character.
const char* const DefaultLuaVars::LOADER_SCRIPT =
    "package['___oldrequire'] = require\r\n"
    "                require = function (modname)\r\n"
    "                  if string.sub(modname, 1, 1) ~= '/' then\r\n"
    "                    return package['___oldrequire'](modname)\r\n"
    "                  else\r\n"
    "                    if not package.loaded[modname] then\r\n"
    "                       local requirecall, err = load(Lib.Project.getText(modname), modname)\r\n"
    "                       if requirecall == nil then\r\n"
    "                         error(err, 2)\r\n"
    "                       else\r\n"
    "                         local value = requirecall()\r\n"
    "                         package.loaded[modname] = value ~= nil and value or true\r\n"
    "                       end\r\n"
    "                    end\r\n"
    "                    return package.loaded[modname]\r\n"
    "                  end\r\n"
    "                end\r\n"
    "                print = function(...)\r\n"
    "                    local args = { n = select(\"#\", ...); ... }\r\n"
    "                    local info = debug.getinfo(2)\r\n"
    "                    local msg = string.format(\"[print %s]:%d: \", info.source, info.currentline)\r\n"
    "                    for i = 1, args.n do msg = msg .. (args[i] == nil and 'nil' or tostring(args[i])) .. (i < args.n and '\t' or '') end\r\n"
    "                    Lib.Sys.trace(msg)\r\n"
    "                 end";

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

void DefaultLuaVars::addDeclaration(std::string name, Declaration build) {
  declarations().push_back(Entry{std::move(name), std::move(build)});
}

void DefaultLuaVars::removeDeclaration(const std::string& name) {
  std::erase_if(declarations(), [&](const Entry& e) { return e.name == name; });
}

RecordPtr DefaultLuaVars::getNME(const std::shared_ptr<LuaManager>& manager,
                                 const RecordPtr& instance, const FunctionPtr& exitFunction) {
  if (declarations().empty()) throw Error("No declaration modules are installed");
  auto lib = Record::make();
  for (const Entry& e : declarations()) lib->set(e.name, e.build(manager, instance, exitFunction));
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
  auto connection = DefaultLuaVars::connection.as<Connection>();
  if (!connection) throw Error("Project not connected.");
  return ProjectHelper::getPathContent(connection, normalizePath(path));
}

}  // namespace hlua
