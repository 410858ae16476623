#pragma once

#include <string>

#include "core/Array.h"
#include "core/Object.h"
#include "core/Record.h"

namespace brindle::sys {

// Files and directories by path. Operations that cannot be done raise an error that names
// the path and the reason.
class FileSystem : public Object {
  BRINDLE_OBJECT
 public:
  static bool exists(const std::string& path);
  static void rename(const std::string& path, const std::string& newPath);
  // { gid, uid, atime, mtime, ctime, dev, ino, nlink, rdev, size, mode }; the times are dates.
  static RecordPtr stat(const std::string& path);
  // The canonical path (links and dots resolved), or null when the path does not exist.
  static Value fullPath(const std::string& path);
  // The path made absolute against the working directory, without touching the disk.
  static std::string absolutePath(const std::string& path);
  static bool isDirectory(const std::string& path);
  // Creates the directory and any missing parents; an existing directory is fine.
  static void createDirectory(const std::string& path);
  static void deleteFile(const std::string& path);
  // Deletes an empty directory.
  static void deleteDirectory(const std::string& path);
  // The names in the directory, without "." and "..", sorted.
  static ArrayPtr readDirectory(const std::string& path);
};

}  // namespace brindle::sys
