#include "platform/engine3d/RenderableMergeSort.h"

#include <algorithm>

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::engine3d {

const ClassInfo& RenderableMergeSort::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<RenderableMergeSort>("brindle.engine3d.RenderableMergeSort")
      .constructor<>()
      .method("sort", [](RenderableMergeSort& s, Args a) {
        auto c = arg<EntityCollectorPtr>(a, 0);
        if (!c) throw Error("sort: an entity collector expected");
        s.sort(*c);
      })
      .build();
  return info;
}

void RenderableMergeSort::sort(EntityCollector& c) {
  std::stable_sort(c.opaque.begin(), c.opaque.end(), [](const auto& a, const auto& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.z < b.z;
  });
  std::stable_sort(c.blended.begin(), c.blended.end(), [](const auto& a, const auto& b) { return a.z > b.z; });
}

}  // namespace brindle::engine3d
