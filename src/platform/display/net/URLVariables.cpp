/*
 * Turns URL-encoded text into a record of fields and back. The constructor and decode fill the
 * same record that getDynamic and setDynamic read and write, and toString hands it to encode.
 * Decoding adds to what is already there, so a name met again gathers its values in an array,
 * which encode writes out as repeated pairs.
 */
#include "platform/display/net/URLVariables.h"

#include <cctype>

#include "core/Array.h"
#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& URLVariables::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<URLVariables>("brindle.net.URLVariables")
      .constructor<std::string>()
      .method("decode", &URLVariables::decode)
      .method("toString", &URLVariables::toString)
      .method("names", [](URLVariables& v, Args) {
        auto a = Array::make();
        for (const auto& n : v.names()) a->push(Value(n));
        return a;
      })
      .build();
  return info;
}

URLVariables::URLVariables(const std::string& source) {
  if (!source.empty()) decode(source);
}

bool URLVariables::getDynamic(std::string_view name, Value& out) {
  const Value* v = fields->find(name);
  if (!v) return false;
  out = *v;
  return true;
}

bool URLVariables::setDynamic(std::string_view name, const Value& value) {
  // Setting a field to null removes it, so it is not written as a pair by toString.
  if (value.isNull()) {
    fields->remove(name);
  } else {
    fields->set(name, value);
  }
  return true;
}

std::string URLVariables::escape(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The bytes must be unsigned: a negative char would break isalnum and the index c >> 4. A space
  // (0x20) becomes "%20".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string URLVariables::unescape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      // A "%" counts only with two hex digits after it; otherwise it is kept as it stands, so
      // "100%" comes through unchanged.
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() &&
               std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void URLVariables::decode(const std::string& source) {
  size_t start = 0;
  // With <= the loop also ends cleanly on empty text: one empty pair is skipped, then start is 1.
  while (start <= source.size()) {
    size_t amp = source.find('&', start);
    if (amp == std::string::npos) amp = source.size();
    std::string pair = source.substr(start, amp - start);
    start = amp + 1;
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    if (eq == std::string::npos) {
      throw Error(
          "Error #2101: The String passed to URLVariables.decode() must be a URL-encoded query "
          "string containing name/value pairs.");
    }
    // Splitting comes before unescaping, so an encoded "%26" or "%3D" stays part of its text. Only
    // the first "=" separates: "a=b=c" gives "a" the value "b=c".
    std::string name = unescape(pair.substr(0, eq));
    Value value(unescape(pair.substr(eq + 1)));
    Value* old = fields->find(name);
    if (!old) {
      fields->set(name, value);
    } else if (auto list = old->array()) {
      list->push(value);
    } else {
      // The second value turns a single one into an array: "a=1&a=2" gives [1, 2], and a third is
      // pushed by the branch above.
      auto a = Array::make();
      a->push(*old);
      a->push(value);
      *old = Value(a);
    }
  }
}

std::string URLVariables::encode(const Record& fields) {
  std::string out;
  auto add = [&out](const std::string& name, const Value& v) {
    if (!out.empty()) out += '&';
    out += escape(name) + "=" + escape(v.toString());
  };
  for (const auto& [name, value] : fields) {
    if (auto list = value.array()) {
      // An empty array writes no pair at all, so its name is lost from the text.
      for (size_t i = 0; i < list->size(); ++i) add(name, list->at(i));
    } else {
      add(name, value);
    }
  }
  return out;
}

std::string URLVariables::toString() const { return encode(*fields); }

}  // namespace brindle::display
