#pragma once

#include <memory>
#include <string>

#include "core/Object.h"
#include "core/Record.h"

namespace brindle::display {

// Name and value pairs of a form or query string: scripts set them as fields
// (`vars.name = "x"`), `decode` reads them from "a=1&b=2" text and `toString` writes that text.
// A name that occurs more than once holds the array of its values.
class URLVariables : public Object {
  BRINDLE_OBJECT
 public:
  explicit URLVariables(const std::string& source = "");

  // Adds the pairs of a URL-encoded text ("+" and %XX decoded); a pair without "=" is an error.
  void decode(const std::string& source);
  std::string toString() const override;
  // The names set, in the order they were first set.
  std::vector<std::string> names() const { return fields->names(); }

  // Percent-encoding of everything but letters, digits and - . _ ~; decoding undoes it and
  // reads "+" as a space.
  static std::string escape(const std::string& text);
  static std::string unescape(const std::string& text);
  // The pairs of a record (or of URLVariables) in URL-encoded form.
  static std::string encode(const Record& fields);

  RecordPtr fields = Record::make();

 protected:
  bool getDynamic(std::string_view name, Value& out) override;
  bool setDynamic(std::string_view name, const Value& value) override;
};

using URLVariablesPtr = std::shared_ptr<URLVariables>;

}  // namespace brindle::display
