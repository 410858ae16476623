/*
 * Holds the two protocol versions as shared enum values and exposes them as static properties. get
 * hands out the same pointer for the same index, and indexOf maps a value back to its index.
 */
#include "stdlib/oauth/OAuthVersion.h"

#include <array>

#include "core/ClassBuilder.h"

namespace brindle::oauth {

namespace {

const std::array<EnumPtr, 2>& values() {
  // The order must match Index, because get uses the index as the subscript.
  static const std::array<EnumPtr, 2> all = {
      std::make_shared<const EnumValue>("OAuthVersion", "V1", 0, std::vector<Value>{}),
      std::make_shared<const EnumValue>("OAuthVersion", "V2", 1, std::vector<Value>{}),
  };
  return all;
}

}  // namespace

const ClassInfo& OAuthVersion::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<OAuthVersion>("brindle.oauth.OAuthVersion")
      .staticProperty("V1", [] { return Value(get(V1)); })
      .staticProperty("V2", [] { return Value(get(V2)); })
      .build();
  return info;
}

EnumPtr OAuthVersion::get(Index index) { return values()[static_cast<size_t>(index)]; }

int OAuthVersion::indexOf(const Value& v) {
  EnumPtr e = v.enumValue();
  if (!e || e->enumName != "OAuthVersion") return -1;
  return e->index;
}

}  // namespace brindle::oauth
