// Start configuration text from the fuzzer, read as the boot reads "assets/config.xml".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/StartConfig.h"
#include "core/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto config = brindle::StartConfig::parse(
        std::string_view(reinterpret_cast<const char*>(data), size), "assets/config.xml");
    static volatile size_t sink;
    sink = sink + config.startPath.value_or("").size() + config.title.value_or("").size() +
           config.console;
  } catch (const brindle::Error&) {
    // Malformed XML is the reader's ordinary error.
  }
  return 0;
}
