/*
 * Exposes the three mode names to scripts as static fields; `Multitouch::setInputMode` accepts
 * exactly these strings and throws on any other.
 */
#include "platform/display/ui/MultitouchInputMode.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& MultitouchInputMode::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<MultitouchInputMode>("brindle.ui.MultitouchInputMode")
      .staticField("GESTURE", &MultitouchInputMode::GESTURE)
      .staticField("NONE", &MultitouchInputMode::NONE)
      .staticField("TOUCH_POINT", &MultitouchInputMode::TOUCH_POINT)
      .build();
  return info;
}

}  // namespace brindle::display
