#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/Bytes.h"
#include "core/Object.h"

namespace brindle::display {

// Files the application ships, found beside the executable.
class Assets : public Object {
  BRINDLE_OBJECT
 public:
  // The directory of the running executable (the current directory when it cannot be known).
  static std::string executableDirectory();
  // Where the application's files are: the executable's directory when "assets" is beside it
  // (a build or a shipped application folder), else "../share/brindle" from it when that holds
  // "assets" (an installed runtime), unless tests point it elsewhere.
  static std::string applicationDirectory();
  static void setApplicationDirectory(std::string directory);
  // Where the project's files come from when they are not "assets/project" beside the
  // application: the reader gets the path inside the project ("Main.lua", "lib/util.lua") and
  // answers the file's bytes or null. An empty reader restores the application's own folder.
  using ProjectReader = std::function<BytesPtr(const std::string& path)>;
  static void setProjectReader(ProjectReader reader);
  // The path inside the project of an application path under "assets/project", or false.
  static bool projectPathOf(const std::string& path, std::string& inside);

  // The file at `path` (relative to the application directory) as bytes, or null when it
  // cannot be read. Paths under "assets/project" go to the project reader when one is set.
  static BytesPtr getBytes(const std::string& path);
  // A regular file on disk as bytes, or null when it cannot be read.
  static BytesPtr readFile(const std::filesystem::path& full);
  // The same as UTF-8 text, or null.
  static Value getText(const std::string& path);
};

}  // namespace brindle::display
