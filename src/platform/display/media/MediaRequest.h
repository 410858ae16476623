#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Value.h"

namespace brindle::display {

// What a media load is asked to fetch: a request object with a `url` member or a plain text,
// a path (relative to the application directory) or a "file:" URL, or a network URL.
class MediaRequest {
 public:
  // The URL of `request`; raises an error for null or an object without a text `url`.
  static std::string urlOf(const Value& request);
  // The file a plain path or a "file:" URL names (percent escapes decoded); nothing for URLs of
  // other schemes or of other hosts.
  static std::optional<std::string> filePathOf(const std::string& url);
  // Whether `url` is an "http:" or "https:" URL.
  static bool isHttp(const std::string& url);
  // Reads the whole file at `path` (relative to the application directory) into `out`; the
  // reason, naming the file, when it cannot.
  static std::optional<std::string> readFile(const std::string& path, std::vector<uint8_t>& out);
};

}  // namespace brindle::display
