/*
 * Keeps the 3D views that scripts make in one process-wide array, so that they can be disposed
 * together. make() builds a view from script arguments and lists it; the constructor alone does
 * not. dispose() unlists a view before the engine's own disposal, and disposeAll() drains the
 * array through dispose().
 */
#include "lua_api/LuaView3D.h"

#include "core/ClassBuilder.h"
#include "platform/engine3d/ArgOr.h"
#include "platform/engine3d/DefaultRenderer.h"

namespace brindle::api {

using engine3d::argOr;

const ClassInfo& LuaView3D::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaView3D>("LuaView3D")
      .base<engine3d::View3D>()
      .constructor([](Args a) -> ObjectPtr { return make(a); })
      .method("dispose", &LuaView3D::dispose)
      .staticProperty("view3DList", [] { return view3DList(); })
      .build();
  return info;
}

LuaView3D::LuaView3D(const engine3d::Scene3DPtr& scene, const engine3d::Camera3DPtr& camera,
                     const std::shared_ptr<engine3d::DefaultRenderer>& renderer, bool forceSoftware,
                     const std::string& profile, int contextIndex)
    : View3D(scene, camera, renderer, forceSoftware, profile, contextIndex) {}

const ArrayPtr& LuaView3D::view3DList() {
  static const ArrayPtr list = std::make_shared<Array>();
  return list;
}

std::shared_ptr<LuaView3D> LuaView3D::make(Args a) {
  auto view = std::make_shared<LuaView3D>(arg<engine3d::Scene3DPtr>(a, 0), arg<engine3d::Camera3DPtr>(a, 1),
                                          arg<std::shared_ptr<engine3d::DefaultRenderer>>(a, 2), argOr(a, 3, false),
                                          argOr<std::string>(a, 4, "baseline"), argOr(a, 5, -1));
  view3DList()->push(Value(view));
  return view;
}

void LuaView3D::dispose() {
  auto& items = view3DList()->items();
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->as<LuaView3D>().get() == this) {
      // Erasing invalidates the iterator, so the loop must stop here. A view that is not listed
      // falls through to the engine's disposal.
      items.erase(it);
      break;
    }
  }
  View3D::dispose();
}

void LuaView3D::disposeAll() {
  const ArrayPtr& list = view3DList();
  while (!list->empty()) {
    // Copied out because dispose() changes the list, and the check below needs the old head: with
    // [A, B], disposing A leaves B in front, so nothing more is shifted.
    Value first = list->at(0);
    auto view = first.as<LuaView3D>();
    if (view) view->dispose();
    // A view that did not leave the list (or a stranger in it) is taken out, so the loop ends.
    if (!list->empty() && same(list->at(0), first)) list->shift();
  }
}

}  // namespace brindle::api
