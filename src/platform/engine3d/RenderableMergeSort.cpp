/*
 * Sorts a collector's opaque and blended lists in place, one after the other, through a single
 * scratch buffer. Both use the same merge sort and differ only in the comparison.
 */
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

namespace {

using Item = EntityCollector::Item;

// Bottom-up merge sort of `items` through `scratch` (stable: of equal items the earlier one
// stays first).
template <typename Less>
void mergeSort(std::vector<Item>& items, std::vector<Item>& scratch, Less less) {
  size_t n = items.size();
  if (n < 2 || std::is_sorted(items.begin(), items.end(), less)) return;
  scratch.resize(n);
  Item* from = items.data();
  Item* to = scratch.data();
  // Short runs by insertion first, then runs merged pairwise.
  constexpr size_t kRun = 16;
  for (size_t lo = 0; lo < n; lo += kRun) {
    size_t hi = std::min(n, lo + kRun);
    for (size_t i = lo + 1; i < hi; ++i) {
      Item v = from[i];
      size_t j = i;
      // Only strictly greater items move up, so equal ones keep their order.
      for (; j > lo && less(v, from[j - 1]); --j) from[j] = from[j - 1];
      from[j] = v;
    }
  }
  // Each pass doubles the run length and swaps the buffers. With 40 items, the runs of 16, 16 and
  // 8 become 32 and 8, then 40. A run without a partner is merged with an empty range, which
  // copies it across.
  for (size_t width = kRun; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, less);
    }
    std::swap(from, to);
  }
  // After an odd number of passes the result lies in the scratch buffer: 20 items take one pass
  // and are copied back, 40 take two and are not.
  if (from != items.data()) std::copy(from, from + n, items.data());
}

}  // namespace

void RenderableMergeSort::sort(EntityCollector& c) {
  // Items (key 2, z 5), (1, 9), (1, 3) end up as (1, 3), (1, 9), (2, 5).
  mergeSort(c.opaque, scratch_, [](const Item& a, const Item& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.z < b.z;
  });
  mergeSort(c.blended, scratch_, [](const Item& a, const Item& b) { return a.z > b.z; });
}

}  // namespace brindle::engine3d
