#include "platform/display/window/Assets.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/ClassBuilder.h"

namespace brindle::display {

namespace {

std::mutex& directoryMutex() {
  static std::mutex m;
  return m;
}

std::string& directoryOverride() {
  static std::string dir;
  return dir;
}

}  // namespace

const ClassInfo& Assets::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Assets>("brindle.utils.Assets")
      .staticMethod("getText", [](std::string path) { return Assets::getText(path); })
      .staticMethod("getBytes", [](std::string path) { return Assets::getBytes(path); })
      .build();
  return info;
}

std::string Assets::executableDirectory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path().string() : exe.parent_path().string();
}

std::string Assets::applicationDirectory() {
  {
    std::lock_guard lock(directoryMutex());
    if (!directoryOverride().empty()) return directoryOverride();
  }
  return executableDirectory();
}

void Assets::setApplicationDirectory(std::string directory) {
  std::lock_guard lock(directoryMutex());
  directoryOverride() = std::move(directory);
}

BytesPtr Assets::getBytes(const std::string& path) {
  std::filesystem::path full = std::filesystem::path(applicationDirectory()) / path;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(full, ec)) return nullptr;
  // A file that opens but fails to read (an I/O error, a special file behind a link) makes the
  // stream throw its own message; for the callers it is a file that cannot be read.
  try {
    std::ifstream in(full, std::ios::binary);
    if (!in) return nullptr;
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return nullptr;
    return std::make_shared<Bytes>(std::move(data));
  } catch (const std::ios_base::failure&) {
    return nullptr;
  }
}

Value Assets::getText(const std::string& path) {
  BytesPtr bytes = getBytes(path);
  if (!bytes) return {};
  return Value(std::string(bytes->view()));
}

}  // namespace brindle::display
