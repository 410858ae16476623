/*
 * Registers the three alignment names as static properties of the class, each getter making a new
 * std::string from its constant on every read.
 */
#include "platform/engine3d/VAlign.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& VAlign::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<VAlign>("brindle.engine3d.VAlign")
      .staticProperty("TOP", [] { return std::string(TOP); })
      .staticProperty("CENTER", [] { return std::string(CENTER); })
      .staticProperty("BOTTOM", [] { return std::string(BOTTOM); })
      .build();
  return info;
}

}  // namespace brindle::engine3d
