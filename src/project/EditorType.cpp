/*
 * Holds one shared enum object for each kind of editor and finds it by index or by name. The
 * objects are built together on first use and then handed out again and again.
 */
#include "project/EditorType.h"

#include <array>

#include "core/ClassBuilder.h"

namespace brindle {

namespace {

// The position is the Index value, so the order must match the enum: kNames[2] is "TEXT" and TEXT
// is 2.
constexpr const char* kNames[] = {"LUA_SCRIPT", "JAVA_SCRIPT", "TEXT", "XML", "UNKNOWN"};

const std::array<EnumPtr, 5>& values() {
  static const std::array<EnumPtr, 5> all = [] {
    std::array<EnumPtr, 5> out;
    for (int i = 0; i < 5; ++i) {
      out[static_cast<size_t>(i)] =
          std::make_shared<const EnumValue>("EditorType", kNames[i], i, std::vector<Value>{});
    }
    return out;
  }();
  return all;
}

}  // namespace

const ClassInfo& EditorType::staticClassInfo() {
  // clang-format off
  static const ClassInfo info = ClassBuilder<EditorType>("EditorType")
      .staticProperty("LUA_SCRIPT", [] { return Value(get(LUA_SCRIPT)); })
      .staticProperty("JAVA_SCRIPT", [] { return Value(get(JAVA_SCRIPT)); })
      .staticProperty("TEXT", [] { return Value(get(TEXT)); })
      .staticProperty("XML", [] { return Value(get(XML)); })
      .staticProperty("UNKNOWN", [] { return Value(get(UNKNOWN)); })
      .build();
  // clang-format on
  return info;
}

EnumPtr EditorType::get(Index index) {
  return values()[static_cast<size_t>(index)];
}

// The match is exact and respects letter case, so "Text" gives null.
EnumPtr EditorType::byName(std::string_view name) {
  for (const EnumPtr& e : values()) {
    if (e->constructor == name) return e;
  }
  return nullptr;
}

}  // namespace brindle
