// Bytes from the fuzzer as a client's stream to the web server: framed request by request the
// way the server's reader does (blank lines skipped, the head, Content-Length bytes of body),
// each complete request parsed, until the window runs out or a request cannot be served.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/Error.h"
#include "web/HTTPRequest.h"

using brindle::web::HTTPRequest;

// The server's default buffer: a request past it is refused with 413.
constexpr size_t kMaxLength = 65536;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view stream(reinterpret_cast<const char*>(data), size);
  static volatile size_t sink;
  while (!stream.empty()) {
    HTTPRequest::Frame frame = HTTPRequest::measure(stream, kMaxLength);
    if (frame.state != HTTPRequest::Frame::State::Complete) break;
    // A complete frame is never empty and never reaches past the bytes it was given.
    if (frame.used == 0 || frame.used > stream.size()) std::abort();
    try {
      auto request = HTTPRequest::read(stream.substr(0, frame.used));
      if (request->body.size() > frame.used) std::abort();
      sink = sink + request->url.size() + request->params.size() + request->posts.size() +
             request->headers.size() + request->keepAlive();
      if (auto host = request->header("host"); host && *host) sink = sink + (*host)->size();
    } catch (const brindle::Error&) {
      // A malformed request line or header line: the server answers 400 and closes.
      break;
    }
    stream.remove_prefix(frame.used);
  }
  return 0;
}
