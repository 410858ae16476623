#pragma once

#include "platform/engine3d/Entity.h"

namespace brindle::engine3d {

// One entity in a collector's list.
class EntityListItem : public Object {
  BRINDLE_OBJECT
 public:
  EntityPtr entity;
  std::shared_ptr<EntityListItem> next;
};

using EntityListItemPtr = std::shared_ptr<EntityListItem>;

}  // namespace brindle::engine3d
