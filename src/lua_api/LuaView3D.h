#pragma once

#include "core/Array.h"
#include "platform/engine3d/View3D.h"

namespace brindle::api {

// The 3D view scripts make: an engine view listed, from construction until disposal, in the
// process-wide `view3DList`, so that the teardown can dispose whatever views scripts left.
class LuaView3D : public engine3d::View3D {
  BRINDLE_OBJECT
 public:
  LuaView3D(const engine3d::Scene3DPtr& scene = nullptr, const engine3d::Camera3DPtr& camera = nullptr,
            const std::shared_ptr<engine3d::DefaultRenderer>& renderer = nullptr, bool forceSoftware = false,
            const std::string& profile = "baseline", int contextIndex = -1);
  // Leaves the list (its first occurrence in it), then disposes the engine view.
  void dispose() override;

  // Every LuaView3D made and not yet disposed, in the order they were made.
  static const ArrayPtr& view3DList();
  // Disposes every listed view until the list is empty.
  static void disposeAll();
  // Makes a view and lists it.
  static std::shared_ptr<LuaView3D> make(Args args);
};

}  // namespace brindle::api
