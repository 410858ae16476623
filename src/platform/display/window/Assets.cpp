/*
 * Turns application-relative paths into file contents, for C++ callers and for the class
 * registered with ClassBuilder. getText() builds on getBytes(), which asks the project reader for
 * paths in the project folder if one is set and otherwise reads from disk below
 * applicationDirectory(). The directory override and the reader are process-wide state behind one
 * mutex, so either can be replaced between calls.
 */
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

Assets::ProjectReader& projectReader() {
  static Assets::ProjectReader reader;
  return reader;
}

constexpr std::string_view kProjectFolder = "assets/project";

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
    // Checked on each call, ahead of the cached search result, so an override set late still wins
    // and an empty one brings the search result back.
    if (!directoryOverride().empty()) return directoryOverride();
  }
  // Found once: the executable does not move while it runs.
  static const std::string found = [] {
    namespace fs = std::filesystem;
    fs::path exe = executableDirectory();
    std::error_code ec;
    if (fs::is_directory(exe / "assets", ec)) return exe.string();
    // An executable in /usr/bin leads to /usr/share/brindle.
    fs::path shared = (exe / ".." / "share" / "brindle").lexically_normal();
    if (fs::is_directory(shared / "assets", ec)) return shared.string();
    return exe.string();
  }();
  return found;
}

void Assets::setApplicationDirectory(std::string directory) {
  std::lock_guard lock(directoryMutex());
  directoryOverride() = std::move(directory);
}

void Assets::setProjectReader(ProjectReader reader) {
  std::lock_guard lock(directoryMutex());
  projectReader() = std::move(reader);
}

bool Assets::projectPathOf(const std::string& path, std::string& inside) {
  std::string p = path;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  if (!p.starts_with(kProjectFolder)) return false;
  if (p.size() > kProjectFolder.size() && p[kProjectFolder.size()] != '/') return false;
  size_t begin = p.find_first_not_of('/', kProjectFolder.size());
  inside = begin == std::string::npos ? std::string() : p.substr(begin);
  return true;
}

BytesPtr Assets::getBytes(const std::string& path) {
  ProjectReader reader;
  {
    std::lock_guard lock(directoryMutex());
    // Copied so that the reader runs without the lock; the mutex is not recursive, and a reader
    // calling applicationDirectory() would otherwise lock it twice.
    reader = projectReader();
  }
  std::string inside;
  if (reader && projectPathOf(path, inside)) return reader(inside);
  return readFile(std::filesystem::path(applicationDirectory()) / path);
}

BytesPtr Assets::readFile(const std::filesystem::path& full) {
  std::error_code ec;
  // The error code overload reports a missing path as false instead of throwing, and directories
  // are turned away here too.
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
  // Only a null result gives the empty Value; a file of zero bytes still gives an empty string.
  if (!bytes) return {};
  return Value(std::string(bytes->view()));
}

}  // namespace brindle::display
