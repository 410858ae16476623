#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Bytes.h"
#include "core/Record.h"

namespace brindle {

// A project kept in a ZIP archive, read in place: the archive is read once into memory (its
// entries as they are stored, through the ZIP reader, which checks every entry) and a file is
// inflated when it is asked for. Nothing is unpacked to disk.
//
// A project's root is the archive's root, or its one top-level folder when the root holds no
// "config.xml" or "Main.lua" and everything sits in that folder ("zip -r game.zip game").
class ProjectArchive {
 public:
  // Reads the archive at `path`; an error naming it when it cannot be read or is not a ZIP.
  static std::shared_ptr<ProjectArchive> open(const std::string& path);

  // The file at `path` inside the project as bytes (inflated, checked), or null when the
  // archive has no such file. "a/./b" and "a/x/../b" name "a/b"; nothing above the root exists.
  BytesPtr read(const std::string& path) const;
  bool has(const std::string& path) const;
  // Every file's path inside the project.
  std::vector<std::string> names() const;

 private:
  // The path without ".", "..", empty or repeated separators; false when it leaves the root.
  static bool normalise(const std::string& path, std::string& out);
  std::unordered_map<std::string, RecordPtr> entries_;
};

}  // namespace brindle
