// Archive bytes from the fuzzer, read as Lib.Sys.Zip.Reader.readZip reads a stream, and every
// entry's content taken out as unzip does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Bytes.h"
#include "core/Error.h"
#include "stdlib/BytesInput.h"
#include "stdlib/Reader.h"

using namespace brindle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bytes = std::make_shared<Bytes>(std::vector<uint8_t>(data, data + size));
  ArrayPtr entries;
  try {
    entries = zip::Reader::readZip(std::make_shared<io::BytesInput>(bytes));
  } catch (const Error&) {
    return 0;  // a corrupt or lying archive is the reader's ordinary error
  }
  static volatile size_t sink;
  for (const Value& e : *entries) {
    try {
      if (auto content = zip::Reader::unzip(e.record())) sink = sink + content->length();
    } catch (const Error&) {
    }
  }
  return 0;
}
