/*
 * Gives scripts path operations built on POSIX calls and std::filesystem. The bindings first turn
 * script values into path text: the two yes-or-no queries answer false for null, while the others
 * refuse a null or empty path through pathArg. POSIX failures become errors through fail, which
 * reads errno, and library failures through an error_code; fullPath returns null instead. No state
 * is kept between calls.
 */
#include "stdlib/FileSystem.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/ClassBuilder.h"
#include "stdlib/Date.h"

namespace brindle::sys {

namespace {

// Reads errno, so call it straight after the failing call, before another library call can
// overwrite the reason.
[[noreturn]] void fail(const std::string& what, const std::string& path) {
  throw Error(what + " " + path + ": " + std::strerror(errno));
}

std::string pathArg(const Value& v) {
  if (v.isNull() || (v.isString() && v.str().empty())) throw Error("No path");
  return v.toString();
}

Value dateOf(const timespec& t) {
  // Dates count in milliseconds: 1 s and 500000000 ns give 1500. The integer division drops
  // anything below a millisecond.
  return sys::Date::fromTime(static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec / 1000000));
}

}  // namespace

const ClassInfo& FileSystem::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<FileSystem>("brindle.sys.FileSystem")
      .staticMethod("exists", [](const Value& p) { return !p.isNull() && FileSystem::exists(p.toString()); })
      .staticMethod("rename", [](const Value& p, const Value& to) { FileSystem::rename(pathArg(p), pathArg(to)); })
      .staticMethod("stat", [](const Value& p) { return FileSystem::stat(pathArg(p)); })
      .staticMethod("fullPath", [](const Value& p) { return FileSystem::fullPath(pathArg(p)); })
      .staticMethod("absolutePath", [](const Value& p) { return FileSystem::absolutePath(pathArg(p)); })
      .staticMethod("isDirectory", [](const Value& p) { return !p.isNull() && FileSystem::isDirectory(p.toString()); })
      .staticMethod("createDirectory", [](const Value& p) { FileSystem::createDirectory(pathArg(p)); })
      .staticMethod("deleteFile", [](const Value& p) { FileSystem::deleteFile(pathArg(p)); })
      .staticMethod("deleteDirectory", [](const Value& p) { FileSystem::deleteDirectory(pathArg(p)); })
      .staticMethod("readDirectory", [](const Value& p) { return FileSystem::readDirectory(pathArg(p)); })
      .build();
  return info;
}

bool FileSystem::exists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link whose target is gone counts as not existing.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void FileSystem::rename(const std::string& path, const std::string& newPath) {
  // The old path goes into the first argument so that the message reads "Cannot rename a to b:
  // reason".
  if (::rename(path.c_str(), newPath.c_str()) != 0) fail("Cannot rename " + path + " to", newPath);
}

RecordPtr FileSystem::stat(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) fail("Cannot stat", path);
  // The numbers are widened to int64_t because the widths and signs of the system types differ.
  // The mode holds the file type bits as well as the permissions.
  return Record::make({
      {"gid", static_cast<int64_t>(st.st_gid)},
      {"uid", static_cast<int64_t>(st.st_uid)},
      {"atime", dateOf(st.st_atim)},
      {"mtime", dateOf(st.st_mtim)},
      {"ctime", dateOf(st.st_ctim)},
      {"dev", static_cast<int64_t>(st.st_dev)},
      {"ino", static_cast<int64_t>(st.st_ino)},
      {"nlink", static_cast<int64_t>(st.st_nlink)},
      {"rdev", static_cast<int64_t>(st.st_rdev)},
      {"size", static_cast<int64_t>(st.st_size)},
      {"mode", static_cast<int64_t>(st.st_mode)},
  });
}

Value FileSystem::fullPath(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, so it is copied and then freed
  // here.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

std::string FileSystem::absolutePath(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (ec) throw Error("Cannot make " + path + " absolute: " + ec.message());
  // Dots are removed from the text alone: "/a/link/../b" becomes "/a/b" even if "link" points
  // elsewhere, where fullPath would follow the link.
  return abs.lexically_normal().string();
}

bool FileSystem::isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void FileSystem::createDirectory(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw Error("Cannot create the directory " + path + ": " + ec.message());
  // create_directories returns false when it made nothing new, so its result is ignored and the
  // outcome is tested instead: a directory must stand at the path afterwards.
  if (!isDirectory(path)) throw Error("Cannot create the directory " + path + ": a file is in the way");
}

void FileSystem::deleteFile(const std::string& path) {
  if (isDirectory(path)) throw Error("Cannot delete the file " + path + ": it is a directory");
  if (::unlink(path.c_str()) != 0) fail("Cannot delete the file", path);
}

void FileSystem::deleteDirectory(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) fail("Cannot delete the directory", path);
}

ArrayPtr FileSystem::readDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) fail("Cannot read the directory", path);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    // Copied at once, since the next readdir may overwrite the entry.
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  // readdir promises no order. The sort compares bytes, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  auto out = Array::make();
  for (auto& n : names) out->push(std::move(n));
  return out;
}

}  // namespace brindle::sys
