#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/Bytes.h"
#include "core/Object.h"

namespace brindle::io {

class FileInput;
class FileOutput;

// Whole files and file streams. A file that cannot be read or written raises an error that
// names the path and the reason.
class File : public Object {
  BRINDLE_OBJECT
 public:
  static std::string getContent(const std::string& path);
  static BytesPtr getBytes(const std::string& path);
  // Both replace the file as a whole: the new content is written beside it and renamed over
  // it, so a crash or a full disk leaves the old file or the new one, never half of one.
  static void saveContent(const std::string& path, std::string_view content);
  static void saveBytes(const std::string& path, const Bytes& bytes);
  static std::shared_ptr<FileInput> read(const std::string& path);
  static std::shared_ptr<FileOutput> write(const std::string& path);
  static std::shared_ptr<FileOutput> append(const std::string& path);
  static std::shared_ptr<FileOutput> update(const std::string& path);
  // Copies `src` to `dst`, replacing `dst` as a whole like `saveBytes`.
  static void copy(const std::string& src, const std::string& dst);

  // Writes `data` to `path` through a file beside it and a rename.
  static void replace(const std::string& path, std::string_view data);
};

}  // namespace brindle::io
