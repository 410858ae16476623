#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Object.h"
#include "web/HTTPMethod.h"

namespace brindle::web {

// A map of names to texts that keeps the order of first insertion; setting a name again
// replaces its value in place.
class OrderedMap {
 public:
  void set(std::string key, std::optional<std::string> value);
  const std::optional<std::string>* find(std::string_view key) const;
  bool has(std::string_view key) const { return find(key) != nullptr; }
  // The value, or "" when absent or null.
  std::string get(std::string_view key) const;
  size_t size() const { return items_.size(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  void clear() { items_.clear(); }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> items_;
};

// One parsed HTTP request. Nothing is URL-decoded here.
class HTTPRequest : public Object {
  BRINDLE_OBJECT
 public:
  HTTPRequest(std::string url, std::string version);

  std::string ourl;     // the target after its leading "/", query included
  std::string url;      // ourl without the query
  std::string version;  // "1.1" or "1.0"
  OrderedMap headers;
  HTTPMethod method;
  OrderedMap params;
  OrderedMap posts;
  std::string body;

  // How much of a byte window one request takes. Complete: `used` bytes form the request (head
  // and Content-Length bytes of body). Incomplete: more bytes are needed. Error: the request
  // cannot be served (`code` 400 malformed, 411 chunked body, 413 body past `maxLength`);
  // `code` 100 means the head is complete, the client waits for "100 Continue" before sending
  // its body, and the body has not come yet.
  struct Frame {
    enum class State { Complete, Incomplete, Error } state = State::Incomplete;
    size_t used = 0;
    int code = 0;
  };
  static Frame measure(std::string_view window, size_t maxLength);

  // Parses one request from buffer[pos .. pos+len): the head, and for a POST the body after
  // it, parsed as pairs into `posts`. Throws HTTPError(400) for a malformed request line or
  // header line, and an end-of-data error when the window ends inside the head.
  static std::shared_ptr<HTTPRequest> read(std::string_view window);

  // The header's value by exact name, else by name in any case; null when absent.
  const std::optional<std::string>* header(std::string_view name) const;
  // Whether the connection stays open after the response: HTTP/1.1 unless "Connection: close",
  // HTTP/1.0 only with "Connection: keep-alive".
  bool keepAlive() const;

  // Splits "a=1&b" into pairs: keys trimmed, empty keys skipped, a part without "=" gives null,
  // a later key replaces an earlier one.
  static void parsePairs(std::string_view text, OrderedMap& into);
};

using HTTPRequestPtr = std::shared_ptr<HTTPRequest>;

}  // namespace brindle::web
