#pragma once

#include <vector>

#include "platform/engine3d/Camera3D.h"
#include "platform/engine3d/LightBase.h"
#include "platform/engine3d/RenderableListItem.h"
#include "platform/engine3d/Scene3D.h"
#include "platform/engine3d/SkyBox.h"

namespace brindle::engine3d {

// What one frame draws: walks a scene for a camera and lists the visible meshes' parts
// (opaque and blended apart), the lights and the sky box. The lists are kept between frames,
// so that collecting the same scene again allocates nothing.
class EntityCollector : public Object {
  BRINDLE_OBJECT
 public:
  void collect(Scene3D& scene, Camera3D& camera);
  void clear();

  struct Item {
    Mesh* mesh;
    SubGeometry* sub;
    MaterialBase* material;
    double z;
    uint64_t key;
  };
  std::vector<Item> opaque;
  std::vector<Item> blended;
  std::vector<Entity*> entities;
  std::vector<LightBase*> lights;
  SkyBox* skyBox = nullptr;
  int numTriangles = 0;

  // For scripts: the lists as linked items, made when asked.
  RenderableListItemPtr opaqueRenderableHead() const;
  RenderableListItemPtr blendedRenderableHead() const;
  std::shared_ptr<class EntityListItem> entityHead() const;

 private:
  std::vector<ObjectContainer3D*> stack_;
};

using EntityCollectorPtr = std::shared_ptr<EntityCollector>;

}  // namespace brindle::engine3d
