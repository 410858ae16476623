/*
 * Describes Asset3DEvent to the runtime: an event made from a type, an asset and an asset type,
 * with both asset fields reachable by name and the event names as static properties. The
 * description is built once, on the first call.
 */
#include "platform/engine3d/Asset3DEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& Asset3DEvent::staticClassInfo() {
  using A = Asset3DEvent;
  static const ClassInfo info = ClassBuilder<A>("brindle.engine3d.Asset3DEvent")
      .base<display::Event>()
      .constructor<std::string, Value, std::string>()
      .field("asset", &A::asset)
      .field("assetType", &A::assetType)
      .staticProperty("ASSET_COMPLETE", [] { return std::string(ASSET_COMPLETE); })
      .staticProperty("ASSET_RENAME", [] { return std::string(ASSET_RENAME); })
      .staticProperty("ASSET_CONFLICT_RESOLVED", [] { return std::string(ASSET_CONFLICT_RESOLVED); })
      .staticProperty("TEXTURE_SIZE_ERROR", [] { return std::string(TEXTURE_SIZE_ERROR); })
      .build();
  return info;
}

}  // namespace brindle::engine3d
