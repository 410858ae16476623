/*
 * Flattens a scene tree into the lists one frame is drawn from. The walk uses an explicit stack,
 * sorts each visible entity into lights, sky box or mesh parts, and gives each part a depth and a
 * sort key. The lists hold raw pointers, so they are valid only while the scene keeps those
 * objects alive. The linked lists for scripts are built from these vectors on request and hold
 * shared pointers instead.
 */
#include "platform/engine3d/EntityCollector.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/EntityListItem.h"

namespace brindle::engine3d {

const ClassInfo& EntityCollector::staticClassInfo() {
  using C = EntityCollector;
  static const ClassInfo info = ClassBuilder<C>("brindle.engine3d.EntityCollector")
      .constructor<>()
      .method("collect", [](C& c, Args a) {
        auto scene = arg<Scene3DPtr>(a, 0);
        auto camera = arg<Camera3DPtr>(a, 1);
        if (!scene || !camera) throw Error("collect: a scene and a camera expected");
        c.collect(*scene, *camera);
      })
      .method("clear", &C::clear)
      .property("numTriangles", [](C& c) { return c.numTriangles; })
      .property("numOpaque", [](C& c) { return static_cast<int>(c.opaque.size()); })
      .property("numBlended", [](C& c) { return static_cast<int>(c.blended.size()); })
      .property("numLights", [](C& c) { return static_cast<int>(c.lights.size()); })
      .property("numEntities", [](C& c) { return static_cast<int>(c.entities.size()); })
      .property("skyBox", [](C& c) -> Value {
        if (!c.skyBox) return {};
        return std::static_pointer_cast<SkyBox>(c.skyBox->shared_from_this());
      })
      .property("opaqueRenderableHead", &C::opaqueRenderableHead)
      .property("blendedRenderableHead", &C::blendedRenderableHead)
      .property("entityHead", &C::entityHead)
      .build();
  return info;
}

void EntityCollector::clear() {
  opaque.clear(), blended.clear(), entities.clear(), lights.clear();
  skyBox = nullptr;
  numTriangles = 0;
}

void EntityCollector::collect(Scene3D& scene, Camera3D& camera) {
  clear();
  Matrix3D view = camera.inverseSceneTransform();
  stack_.clear();
  stack_.push_back(scene.root().get());
  while (!stack_.empty()) {
    ObjectContainer3D* node = stack_.back();
    stack_.pop_back();
    // An invisible node is dropped before its children are pushed, so its whole subtree is hidden
    // with it.
    if (!node->visible()) continue;
    // Children are pushed before the node's kind is looked at, because the branches for lights and
    // sky boxes leave the loop early and their children must still be visited.
    for (const auto& child : node->children()) stack_.push_back(child.get());
    Entity* entity = node->asEntity();
    if (!entity) continue;
    entities.push_back(entity);
    if (LightBase* light = entity->asLight()) {
      lights.push_back(light);
      continue;
    }
    if (SkyBox* sky = entity->asSkyBox()) {
      // With several visible sky boxes the last one visited wins.
      skyBox = sky;
      continue;
    }
    Mesh* mesh = entity->asMesh();
    // A mesh without a material stays in the entity list but adds nothing to draw.
    if (!mesh || !mesh->material()) continue;
    MaterialBase* material = mesh->material().get();
    const Matrix3D& world = mesh->sceneTransform();
    // Depth in the camera's space: the third row of the view matrix applied to the position.
    const auto& v = view.raw;
    // Only the mesh's origin is measured, so all its parts share one depth. With an unrotated view
    // whose v[14] is 10, a mesh at z 5 gets depth 15.
    double z = world.raw[12] * v[2] + world.raw[13] * v[6] + world.raw[14] * v[10] + v[14];
    // Program variant first, then light picker, then material: what the renderer switches.
    uint64_t flags = (material->texture() ? 1u : 0u) | (material->envMapMethod() ? 2u : 0u) |
                     (mesh->animator() ? 4u : 0u);
    uint64_t picker = reinterpret_cast<uintptr_t>(material->lightPicker.get()) >> 4;
    // The flags take bits 60 to 62, the picker 12 bits from 48, the material's address the low 48.
    // A textured, animated mesh has flags 1 + 4 = 5, so it sorts after every item with lower
    // flags, whatever its material. The addresses serve only to group equal items; their order
    // means nothing.
    uint64_t key = flags << 60 | (picker & 0xFFF) << 48 | (reinterpret_cast<uintptr_t>(material) & 0xFFFFFFFFFFFF);
    for (const auto& sub : mesh->geometry()->subGeometries()) {
      if (sub->numTriangles() == 0) continue;
      numTriangles += sub->numTriangles();
      Item item{mesh, sub.get(), material, z, key};
      (material->requiresBlending() ? blended : opaque).push_back(item);
    }
  }
}

RenderableListItemPtr EntityCollector::opaqueRenderableHead() const {
  RenderableListItemPtr head;
  // Walking backwards while putting each item in front leaves the linked list in the vector's
  // order.
  for (auto it = opaque.rbegin(); it != opaque.rend(); ++it) {
    auto item = std::make_shared<RenderableListItem>();
    // Taking shared ownership needs the mesh, part and material to be owned by shared pointers
    // already; otherwise shared_from_this throws.
    item->renderable = std::static_pointer_cast<Mesh>(it->mesh->shared_from_this());
    item->subGeometry = std::static_pointer_cast<SubGeometry>(it->sub->shared_from_this());
    item->material = std::static_pointer_cast<MaterialBase>(it->material->shared_from_this());
    item->zIndex = it->z;
    item->materialKey = it->key;
    item->next = head;
    head = item;
  }
  return head;
}

RenderableListItemPtr EntityCollector::blendedRenderableHead() const {
  RenderableListItemPtr head;
  for (auto it = blended.rbegin(); it != blended.rend(); ++it) {
    auto item = std::make_shared<RenderableListItem>();
    item->renderable = std::static_pointer_cast<Mesh>(it->mesh->shared_from_this());
    item->subGeometry = std::static_pointer_cast<SubGeometry>(it->sub->shared_from_this());
    item->material = std::static_pointer_cast<MaterialBase>(it->material->shared_from_this());
    item->zIndex = it->z;
    item->next = head;
    head = item;
  }
  return head;
}

std::shared_ptr<EntityListItem> EntityCollector::entityHead() const {
  std::shared_ptr<EntityListItem> head;
  for (auto it = entities.rbegin(); it != entities.rend(); ++it) {
    auto item = std::make_shared<EntityListItem>();
    item->entity = std::static_pointer_cast<Entity>((*it)->shared_from_this());
    item->next = head;
    head = item;
  }
  return head;
}

}  // namespace brindle::engine3d
