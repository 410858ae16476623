// Text from the fuzzer split as a URL (URLParser, which the loaders and the web client use),
// then written back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/URLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto url = brindle::URLParser::parse(text);
  // Every component found is a piece of the text it was found in.
  for (const brindle::Value* part : {&url->source, &url->protocol, &url->authority, &url->userInfo,
                                     &url->user, &url->password, &url->host, &url->port,
                                     &url->relative, &url->path, &url->directory, &url->file,
                                     &url->query, &url->anchor}) {
    if (part->isString() && text.find(part->toString()) == std::string::npos) std::abort();
  }
  static volatile size_t sink;
  sink = sink + url->toString().size();
  return 0;
}
