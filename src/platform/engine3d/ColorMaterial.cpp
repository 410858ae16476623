/*
 * Registers the single-colour material and builds it from a colour and an opacity, both optional
 * for dynamic callers.
 */
#include "platform/engine3d/ColorMaterial.h"

#include "core/ClassBuilder.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& ColorMaterial::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ColorMaterial>("brindle.engine3d.ColorMaterial")
      .base<MaterialBase>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<ColorMaterial>(argOr<int64_t>(a, 0, 0xCCCCCC), argOr(a, 1, 1.0));
      })
      .property("color", [](ColorMaterial& m) { return m.color(); }, &ColorMaterial::setColor)
      .build();
  return info;
}

// The mask keeps the low 24 bits: 0xFF336699 becomes 0x336699, and -1 becomes 0xFFFFFF. Opacity
// comes from `alpha` alone.
ColorMaterial::ColorMaterial(int64_t color, double alpha) : color_(static_cast<uint32_t>(color) & 0xFFFFFF) {
  setAlpha(alpha);
}

}  // namespace brindle::engine3d
