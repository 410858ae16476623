/*
 * Turns a named anisotropic filtering level into a sample count and offers the level names to
 * scripts as static properties.
 */
#include "platform/engine3d/Anisotropy.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::engine3d {

const ClassInfo& Anisotropy::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Anisotropy>("brindle.engine3d.Anisotropy")
      .staticProperty("NONE", [] { return std::string(NONE); })
      .staticProperty("ANISOTROPIC2X", [] { return std::string(ANISOTROPIC2X); })
      .staticProperty("ANISOTROPIC4X", [] { return std::string(ANISOTROPIC4X); })
      .staticProperty("ANISOTROPIC8X", [] { return std::string(ANISOTROPIC8X); })
      .staticProperty("ANISOTROPIC16X", [] { return std::string(ANISOTROPIC16X); })
      .build();
  return info;
}

int Anisotropy::samples(const std::string& name) {
  // An empty name counts as no filtering and gives 1 instead of reaching the throw below. Matching
  // is exact: "anisotropic8x" gives 8, while "8x" is an error.
  if (name == NONE || name.empty()) return 1;
  if (name == ANISOTROPIC2X) return 2;
  if (name == ANISOTROPIC4X) return 4;
  if (name == ANISOTROPIC8X) return 8;
  if (name == ANISOTROPIC16X) return 16;
  throw Error("Unknown anisotropy: " + name);
}

}  // namespace brindle::engine3d
