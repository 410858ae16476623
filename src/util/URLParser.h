#pragma once

#include <memory>
#include <string>

#include "core/Array.h"
#include "core/Object.h"

namespace brindle {

// Splits a URL, or a text that looks like part of one, into its named components with one
// regular expression, in the loose manner of browsers: partial URLs, paths without a scheme and
// host names without a path all give a result. A component the text lacks is null; one that
// matched nothing is the empty string.
class URLParser : public Object {
  BRINDLE_OBJECT
 public:
  explicit URLParser(const std::string& url);

  static std::shared_ptr<URLParser> parse(const std::string& url) {
    return std::make_shared<URLParser>(url);
  }

  // The names of the fields that receive the expression's capture groups, group 0 first.
  // Scripts may read and replace the array; parsing and toString use whatever it holds.
  static ArrayPtr parts();
  static void setParts(const ArrayPtr& parts);

  std::string toString() const override;

  Value url, source, protocol, authority, userInfo, user, password, host, port, relative, path,
      directory, file, query, anchor;

 private:
  Value* fieldNamed(const std::string& name);
  const Value* fieldNamed(const std::string& name) const;
};

using URLParserPtr = std::shared_ptr<URLParser>;

}  // namespace brindle
