#include "lua_api/LuaProject.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/Bytes.h"
#include "core/ClassBuilder.h"
#include "host/DefaultLuaVars.h"

namespace brindle::api {

namespace {

std::mutex& directoryMutex() {
  static std::mutex m;
  return m;
}

std::string& directoryOverride() {
  static std::string dir;
  return dir;
}

BytesPtr readFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  return std::make_shared<Bytes>(std::move(data));
}

Value projectFile(const Value& path, bool asText) {
  std::string p = hlua::DefaultLuaVars::normalizePath(path);
  return LuaProject::getResource("assets/project" + p, asText);
}

}  // namespace

const ClassInfo& LuaProject::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<LuaProject>("LuaProject")
          .staticMethod("getDeclaration", [] { return LuaProject::getDeclaration(); })
          .staticMethod(
              "getResource",
              [](std::string name, bool asText) { return LuaProject::getResource(name, asText); })
          .build();
  return info;
}

std::string LuaProject::applicationDirectory() {
  {
    std::lock_guard lock(directoryMutex());
    if (!directoryOverride().empty()) return directoryOverride();
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

void LuaProject::setApplicationDirectory(std::string directory) {
  std::lock_guard lock(directoryMutex());
  directoryOverride() = std::move(directory);
}

Value LuaProject::getResource(const std::string& name, bool asText) {
  BytesPtr bytes = readFile(std::filesystem::path(applicationDirectory()) / name);
  if (!asText) return bytes;
  if (!bytes) return {};
  return Value(std::string(bytes->view()));
}

RecordPtr LuaProject::getDeclaration() {
  return Record::make({
      {"getText", fn([](const Value& path) -> Value {
         Value text = projectFile(path, true);
         return text.isNull() ? Value("") : text;
       })},
      {"getBytes", fn([](const Value& path) { return projectFile(path, false); })},
  });
}

}  // namespace brindle::api
