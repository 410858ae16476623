/*
 * Exposes the three alignment words to the class system as static properties, each getter
 * returning a new std::string made from the header's constant.
 */
#include "platform/engine3d/HAlign.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& HAlign::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<HAlign>("brindle.engine3d.HAlign")
      .staticProperty("LEFT", [] { return std::string(LEFT); })
      .staticProperty("CENTER", [] { return std::string(CENTER); })
      .staticProperty("RIGHT", [] { return std::string(RIGHT); })
      .build();
  return info;
}

}  // namespace brindle::engine3d
