#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "stdlib/Output.h"

namespace brindle::io {

// Writes an open file. The file is closed by `close` or when the stream goes.
class FileOutput : public Output {
  BRINDLE_OBJECT
 public:
  enum class Mode { Write, Append, Update };
  // Write truncates or creates the file, Append adds to its end, Update writes into it where
  // the stream is placed; an error that names the path and the reason when it cannot open.
  FileOutput(const std::string& path, Mode mode);
  ~FileOutput() override;

  void writeFrom(const uint8_t* src, size_t len) override;
  void flush() override;
  void close() override;
  void seek(int64_t pos, const Value& origin);
  int64_t tell();

 private:
  FILE* file();
  std::string path_;
  // Streams can be handed to other script threads: every use of the file holds this.
  std::mutex mutex_;
  FILE* file_ = nullptr;
};

}  // namespace brindle::io
