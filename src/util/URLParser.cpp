/*
 * Splits a text into URL components with one PCRE2 expression and stores each capture group in the
 * field that a shared array of names assigns to its position. The constructor does the matching;
 * toString walks the array as it stands at that later moment to print the fields. The expression
 * is compiled once, on first use, and then only read, while the name array can be replaced at run
 * time, so its slot is reached under partsMutex.
 */
#include "util/URLParser.h"

// Has to precede pcre2.h, which picks the library variant by it; with 8, match offsets are byte
// offsets into the std::string.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <mutex>

#include "core/ClassBuilder.h"

namespace brindle {

namespace {

// Groups in order: protocol, authority, userInfo, user, password, host, port, relative, path,
// directory, file, query, anchor. Only the start is anchored and every group after the
// authority is optional, so every text matches, the empty one included.
constexpr const char* kExpression =
    "^(?:(?![^:@]+:[^:@/]*@)([^:/?#.]+):)?(?://)?((?:(([^:@]*)(?::([^:@]*))?)?@)?([^:/?#]*)(?::(\\d*))?)"
    "(((/(?:[^?#](?![^?#/]*\\.[^?#/.]+(?:[?#]|$)))*/?)?([^?#/]*))(?:\\?([^#]*))?(?:#(.*))?)";

// Long texts make the lookahead after every path character costly; the limit bounds the work,
// and a text that exceeds it leaves every component null.
constexpr uint32_t kMatchLimit = 10'000'000;

// Owns both pointers. A copy would free them a second time, so it is used by reference through
// compiled().
struct Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  Compiled() {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kExpression), PCRE2_ZERO_TERMINATED, 0,
                         &error, &offset, nullptr);
    context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(context, kMatchLimit);
  }
  ~Compiled() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

const Compiled& compiled() {
  static const Compiled c;
  return c;
}

std::mutex partsMutex;

// Position decides the meaning: entry i names the field for group i, so source takes group 0, the
// whole match, and host takes group 6.
ArrayPtr defaultParts() {
  auto a = Array::make();
  for (const char* name : {"source", "protocol", "authority", "userInfo", "user", "password", "host",
                           "port", "relative", "path", "directory", "file", "query", "anchor"}) {
    a->push(Value(name));
  }
  return a;
}

ArrayPtr& partsSlot() {
  static ArrayPtr parts = defaultParts();
  return parts;
}

}  // namespace

const ClassInfo& URLParser::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<URLParser>("URLParser")
      .constructor<std::string>()
      .field("url", &URLParser::url)
      .field("source", &URLParser::source)
      .field("protocol", &URLParser::protocol)
      .field("authority", &URLParser::authority)
      .field("userInfo", &URLParser::userInfo)
      .field("user", &URLParser::user)
      .field("password", &URLParser::password)
      .field("host", &URLParser::host)
      .field("port", &URLParser::port)
      .field("relative", &URLParser::relative)
      .field("path", &URLParser::path)
      .field("directory", &URLParser::directory)
      .field("file", &URLParser::file)
      .field("query", &URLParser::query)
      .field("anchor", &URLParser::anchor)
      .method("toString", &URLParser::toString)
      .staticMethod("parse", [](const std::string& url) { return URLParser::parse(url); })
      .staticProperty("_parts", [] { return URLParser::parts(); },
                      [](const Value& v) {
                        // The constructor and toString dereference the slot unchecked, so a value
                        // that is no array is refused here.
                        auto a = v.array();
                        if (!a) throw Error("_parts must be an array of field names");
                        URLParser::setParts(a);
                      })
      .build();
  return info;
}

// Hands out a copy of the pointer, so a caller stays with the array it got even if setParts fills
// the slot anew meanwhile.
ArrayPtr URLParser::parts() {
  std::lock_guard lock(partsMutex);
  return partsSlot();
}

void URLParser::setParts(const ArrayPtr& parts) {
  std::lock_guard lock(partsMutex);
  partsSlot() = parts;
}

URLParser::URLParser(const std::string& text) : url(text) {
  const Compiled& c = compiled();
  if (!c.code) return;
  pcre2_match_data* match = pcre2_match_data_create_from_pattern(c.code, nullptr);
  int rc = pcre2_match(c.code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, match,
                       c.context);
  ArrayPtr names = parts();
  // A negative rc is a failed match, such as one that hit the limit. Zero cannot occur, as the
  // match data is sized from the pattern.
  if (rc > 0) {
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match);
    for (size_t i = 0; i < names->size(); ++i) {
      Value* field = fieldNamed(names->at(i).toString());
      if (!field) continue;
      // rc is the highest group that took part, plus one, so the first test also stops a longer
      // names array from reading past ovector. For "/a" rc is 12: query, at 12, becomes null by
      // the first test, protocol by the second, while host matched nothing and becomes "".
      if (i >= static_cast<size_t>(rc) || ovector[2 * i] == PCRE2_UNSET) {
        *field = Value();
      } else {
        *field = Value(text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]));
      }
    }
  }
  pcre2_match_data_free(match);
}

Value* URLParser::fieldNamed(const std::string& name) {
  return const_cast<Value*>(static_cast<const URLParser*>(this)->fieldNamed(name));
}

const Value* URLParser::fieldNamed(const std::string& name) const {
  static const std::pair<const char*, Value URLParser::*> fields[] = {
      {"url", &URLParser::url},           {"source", &URLParser::source},
      {"protocol", &URLParser::protocol}, {"authority", &URLParser::authority},
      {"userInfo", &URLParser::userInfo}, {"user", &URLParser::user},
      {"password", &URLParser::password}, {"host", &URLParser::host},
      {"port", &URLParser::port},         {"relative", &URLParser::relative},
      {"path", &URLParser::path},         {"directory", &URLParser::directory},
      {"file", &URLParser::file},         {"query", &URLParser::query},
      {"anchor", &URLParser::anchor},
  };
  for (const auto& [n, p] : fields) {
    if (name == n) return &(this->*p);
  }
  return nullptr;
}

std::string URLParser::toString() const {
  std::string out = "For Url -> " + url.toString() + "\n";
  ArrayPtr names = parts();
  for (size_t i = 0; i < names->size(); ++i) {
    std::string name = names->at(i).toString();
    const Value* field = fieldNamed(name);
    if (i > 0) out += "\n";
    // An entry that names no field still gets its line, with null as the value.
    out += name + ": " + (field ? field->toString() : std::string("null"));
  }
  return out;
}

}  // namespace brindle
