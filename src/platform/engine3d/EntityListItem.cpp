/*
 * Registers a linked list node with its entity and next fields, so a list can be followed until
 * next is null.
 */
#include "platform/engine3d/EntityListItem.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& EntityListItem::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<EntityListItem>("brindle.engine3d.EntityListItem")
      .constructor<>()
      .field("entity", &EntityListItem::entity)
      .field("next", &EntityListItem::next)
      .build();
  return info;
}

}  // namespace brindle::engine3d
