/*
 * Reads a file through a C stdio stream guarded by a mutex. Reading, seeking, tell and eof take
 * mutex_ and then get the stream from file, which raises an error once close has set file_ to
 * null.
 */
#include "stdlib/FileInput.h"

#include <cerrno>
#include <cstring>

#include "core/ClassBuilder.h"
#include "stdlib/FileSeek.h"

namespace brindle::io {

const ClassInfo& FileInput::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<FileInput>("brindle.io.FileInput")
      .base<Input>()
      .method("seek", &FileInput::seek)
      .method("tell", &FileInput::tell)
      .method("eof", &FileInput::eof)
      .build();
  return info;
}

FileInput::FileInput(const std::string& path) : path_(path) {
  if (path.empty()) throw Error("Cannot open a file without a path");
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) throw Error("Cannot open " + path + " for reading: " + std::strerror(errno));
}

FileInput::~FileInput() { close(); }

// Callers must hold mutex_; this does not lock it, as a std::mutex cannot be locked twice by one
// thread.
FILE* FileInput::file() {
  if (!file_) throw Error("The file " + path_ + " is closed");
  return file_;
}

size_t FileInput::readInto(uint8_t* dst, size_t len) {
  std::lock_guard lock(mutex_);
  FILE* f = file();
  size_t n = std::fread(dst, 1, len, f);
  // A short count is returned as it is; 0 without an error means the end.
  if (n == 0 && std::ferror(f)) throw Error("Cannot read " + path_ + ": " + std::strerror(errno));
  return n;
}

void FileInput::close() {
  std::lock_guard lock(mutex_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void FileInput::seek(int64_t pos, const Value& origin) {
  // Indexed by what originOf returns, so the order matters.
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  int from = whence[FileSeek::originOf(origin)];
  std::lock_guard lock(mutex_);
  if (fseeko(file(), pos, from) != 0)
    throw Error("Cannot seek in " + path_ + ": " + std::strerror(errno));
}

int64_t FileInput::tell() {
  std::lock_guard lock(mutex_);
  return ftello(file());
}

bool FileInput::eof() {
  std::lock_guard lock(mutex_);
  FILE* f = file();
  // feof only turns true after a read has hit the end, so one byte is read ahead and put back.
  int c = std::fgetc(f);
  if (c == EOF) return true;
  std::ungetc(c, f);
  return false;
}

}  // namespace brindle::io
