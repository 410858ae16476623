// JSON text from the fuzzer, read as Lib.Sys's JSON reader does, written back and read again:
// what it writes is JSON it reads, and writing that gives the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/Error.h"
#include "stdlib/Json.h"

using brindle::sys::Json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  brindle::Value value;
  try {
    value = Json::parse(text);
  } catch (const brindle::Error&) {
    return 0;  // malformed text is the reader's ordinary error
  }
  std::string once = Json::stringify(value);
  std::string pretty = Json::stringify(value, "\t");
  std::string twice;
  try {
    twice = Json::stringify(Json::parse(once));
    if (Json::stringify(Json::parse(pretty)) != once) std::abort();
  } catch (const brindle::Error&) {
    std::abort();  // the writer wrote what the reader refuses
  }
  if (twice != once) std::abort();
  return 0;
}
