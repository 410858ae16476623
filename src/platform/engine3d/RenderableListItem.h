#pragma once

#include "platform/engine3d/Mesh.h"
#include "platform/engine3d/SubGeometry.h"

namespace brindle::engine3d {

// One drawable part in a collector's list: a mesh's sub-geometry with the material it is
// drawn with, and its depth in front of the camera (`zIndex`), by which blended parts sort.
class RenderableListItem : public Object {
  BRINDLE_OBJECT
 public:
  MeshPtr renderable;
  SubGeometryPtr subGeometry;
  int subGeometryIndex = 0;
  MaterialBasePtr material;
  double zIndex = 0;
  // The key opaque parts sort by, so that parts with one program and one material draw
  // together.
  uint64_t materialKey = 0;
  std::shared_ptr<RenderableListItem> next;
};

using RenderableListItemPtr = std::shared_ptr<RenderableListItem>;

}  // namespace brindle::engine3d
