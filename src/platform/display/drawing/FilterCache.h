#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace brindle::display {

// The filtered drawing of one display object in device pixels, and the state it was drawn
// from: the renderer lays it on again while the state is the same.
class FilterCache {
 public:
  FilterCache() = default;
  ~FilterCache() { clear(); }
  FilterCache(const FilterCache&) = delete;
  FilterCache& operator=(const FilterCache&) = delete;

  void clear() {
    if (surface) cairo_surface_destroy(surface);
    surface = nullptr;
    state.clear();
  }

  cairo_surface_t* surface = nullptr;
  // Where the surface's top left lies from the object's origin, in device pixels.
  int originX = 0, originY = 0;
  std::vector<uint64_t> state;
  // How often the drawing was made afresh, for tests and benchmarks.
  uint64_t builds = 0;
};

}  // namespace brindle::display
