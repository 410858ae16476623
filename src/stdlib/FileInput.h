#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "stdlib/Input.h"

namespace brindle::io {

// Reads an open file. The file is closed by `close` or when the stream goes.
class FileInput : public Input {
  BRINDLE_OBJECT
 public:
  // Opens `path` for reading; an error that names the path and the reason when it cannot.
  explicit FileInput(const std::string& path);
  ~FileInput() override;

  size_t readInto(uint8_t* dst, size_t len) override;
  void close() override;
  void seek(int64_t pos, const Value& origin);
  int64_t tell();
  // Whether the next read would find nothing left.
  bool eof();

 private:
  FILE* file();
  std::string path_;
  // Streams can be handed to other script threads: every use of the file holds this.
  std::mutex mutex_;
  FILE* file_ = nullptr;
};

}  // namespace brindle::io
