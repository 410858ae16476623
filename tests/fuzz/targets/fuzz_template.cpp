// Template text from the fuzzer: built, then rendered against a context that has records,
// arrays, numbers and a macro, the way the directory listing and the error page use it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/Array.h"
#include "core/Error.h"
#include "core/Function.h"
#include "core/Record.h"
#include "util/Template.h"

using namespace brindle;

namespace {

Value context() {
  auto item = [](const char* name, int64_t size) {
    return Record::make({{"name", name}, {"size", size}, {"isDir", size == 0}});
  };
  return Record::make({
      {"title", "Index of /"},
      {"n", 3},
      {"x", 2.5},
      {"nul", Value()},
      {"items", Array::make({item("a", 0), item("b.txt", 20), item("c", 7)})},
      {"user", Record::make({{"name", "Ann"}, {"address", Record::make({{"city", "Oslo"}})}})},
      {"words", Array::make({"x", "y", "z"})},
  });
}

Value macros() {
  // Macros get the resolver first; they read what they are given, however many arguments.
  auto join = makeFunction([](Args a) -> Value {
    std::string s;
    for (size_t i = 1; i < a.size(); ++i) s += a[i].toString();
    return s;
  });
  auto look = makeFunction([](Args a) -> Value {
    if (a.size() < 2 || !a[0].function()) return {};
    const Value name[] = {a[1]};
    return a[0].function()->call(name);
  });
  return Record::make({{"join", join}, {"look", look}, {"notAFunction", 1}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Value ctx = context();
  static const Value mac = macros();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    Template t(text);
    t.execute(ctx, mac);
  } catch (const Error&) {
    // A template that does not parse, or a macro that fails, is the engine's ordinary error.
  }
  return 0;
}
