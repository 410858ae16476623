/*
 * Describes the list item in its ClassInfo, including the `next` link; `subGeometryIndex` and
 * `materialKey` are not registered and stay reachable from C++ only.
 */
#include "platform/engine3d/RenderableListItem.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& RenderableListItem::staticClassInfo() {
  using R = RenderableListItem;
  static const ClassInfo info = ClassBuilder<R>("brindle.engine3d.RenderableListItem")
      .constructor<>()
      .field("renderable", &R::renderable)
      .field("subGeometry", &R::subGeometry)
      .field("material", &R::material)
      .field("zIndex", &R::zIndex)
      .field("next", &R::next)
      .build();
  return info;
}

}  // namespace brindle::engine3d
