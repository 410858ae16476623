#pragma once

#include "platform/display/events/Event.h"

namespace brindle::engine3d {

// A loader finished one asset of a model: a mesh, a geometry, a material, a texture, a
// container. `asset` is it, `assetType` its kind (an Asset3DType value).
class Asset3DEvent : public display::Event {
  BRINDLE_OBJECT
 public:
  static constexpr const char* ASSET_COMPLETE = "assetComplete";
  static constexpr const char* ASSET_RENAME = "assetRename";
  static constexpr const char* ASSET_CONFLICT_RESOLVED = "assetConflictResolved";
  static constexpr const char* TEXTURE_SIZE_ERROR = "textureSizeError";

  Asset3DEvent(std::string type, Value asset = Value(), std::string assetType = "")
      : Event(std::move(type)), asset(std::move(asset)), assetType(std::move(assetType)) {}
  Value asset;
  std::string assetType;
  std::shared_ptr<display::Event> clone() const override {
    return std::make_shared<Asset3DEvent>(type, asset, assetType);
  }
};

}  // namespace brindle::engine3d
