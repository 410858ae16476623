/*
 * Writes a file through a buffered C stdio stream guarded by a mutex. writeFrom hands bytes to
 * that buffer, so a failure such as a full disk may show only in a later write, flush or close.
 * After close, file raises an error for the calls that need the stream.
 */
#include "stdlib/FileOutput.h"

#include <cerrno>
#include <cstring>

#include "core/ClassBuilder.h"
#include "stdlib/FileSeek.h"

namespace brindle::io {

const ClassInfo& FileOutput::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<FileOutput>("brindle.io.FileOutput")
      .base<Output>()
      .method("seek", &FileOutput::seek)
      .method("tell", &FileOutput::tell)
      .build();
  return info;
}

FileOutput::FileOutput(const std::string& path, Mode mode) : path_(path) {
  if (path.empty()) throw Error("Cannot open a file without a path");
  // "r+b" keeps the content and starts at its beginning, but needs an existing file.
  const char* how = mode == Mode::Write ? "wb" : mode == Mode::Append ? "ab" : "r+b";
  file_ = std::fopen(path.c_str(), how);
  // Update opens a file that is not there yet as a new one.
  if (!file_ && mode == Mode::Update && errno == ENOENT) file_ = std::fopen(path.c_str(), "w+b");
  if (!file_) throw Error("Cannot open " + path + " for writing: " + std::strerror(errno));
}

FileOutput::~FileOutput() {
  // Not through close, which can throw where a destructor must not. Callers that need to know of a
  // failed last write call close first.
  if (file_) std::fclose(file_);
}

FILE* FileOutput::file() {
  if (!file_) throw Error("The file " + path_ + " is closed");
  return file_;
}

void FileOutput::writeFrom(const uint8_t* src, size_t len) {
  std::lock_guard lock(mutex_);
  if (len && std::fwrite(src, 1, len, file()) != len)
    throw Error("Cannot write " + path_ + ": " + std::strerror(errno));
}

void FileOutput::flush() {
  std::lock_guard lock(mutex_);
  if (std::fflush(file()) != 0) throw Error("Cannot write " + path_ + ": " + std::strerror(errno));
}

void FileOutput::close() {
  std::lock_guard lock(mutex_);
  if (!file_) return;
  FILE* f = file_;
  // Cleared before fclose, because the stream must not be used again even when fclose fails; a
  // second close then just returns.
  file_ = nullptr;
  // Buffered bytes reach the disk here: a full disk is reported, not lost in silence.
  if (std::fclose(f) != 0) throw Error("Cannot write " + path_ + ": " + std::strerror(errno));
}

void FileOutput::seek(int64_t pos, const Value& origin) {
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  int from = whence[FileSeek::originOf(origin)];
  std::lock_guard lock(mutex_);
  // In Append mode this does not redirect writes: the C library still puts them at the end.
  if (fseeko(file(), pos, from) != 0)
    throw Error("Cannot seek in " + path_ + ": " + std::strerror(errno));
}

int64_t FileOutput::tell() {
  std::lock_guard lock(mutex_);
  return ftello(file());
}

}  // namespace brindle::io
