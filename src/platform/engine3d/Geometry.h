#pragma once

#include <vector>

#include "core/Convert.h"

#include "platform/display/events/EventDispatcher.h"
#include "platform/engine3d/SubGeometry.h"

namespace brindle::engine3d {

// The shape of a mesh: one or more sub-geometries, all drawn with the mesh's material.
class Geometry : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  Geometry() = default;
  // The parts; primitives build theirs when first asked.
  virtual const std::vector<SubGeometryPtr>& subGeometries();
  void addSubGeometry(const SubGeometryPtr& sub);
  void removeSubGeometry(const SubGeometryPtr& sub);
  void scale(double s);
  void scaleUV(double su, double sv);
  virtual std::shared_ptr<Geometry> clone();
  // Releases the GPU copies of every part.
  void dispose();
  // Counts up on every change of shape, so that bounds know when they are stale.
  uint64_t shapeVersion();

 protected:
  std::vector<SubGeometryPtr> subGeometries_;
};

using GeometryPtr = std::shared_ptr<Geometry>;

// A geometry made from a few parameters; changing one rebuilds it at the next use.
class PrimitiveBase : public Geometry {
  BRINDLE_OBJECT
 public:
  const std::vector<SubGeometryPtr>& subGeometries() override;
  // Checks the parameters (a clear error for sizes and segment counts that cannot be built)
  // and rebuilds at the next use.
  void changed() {
    validate();
    dirty_ = true;
  }

  // A property setter that keeps the old value when the new one is refused.
  template <class T, class V>
  static auto rebuilding(V T::*field) {
    return [field](T& g, const Value& v) {
      V old = g.*field;
      g.*field = Conv<V>::from(v);
      try {
        g.changed();
      } catch (...) {
        g.*field = old;
        throw;
      }
    };
  }

 protected:
  virtual void validate() {}
  // Fills the single part from the parameters.
  virtual void build(std::vector<float>& positions, std::vector<float>& normals,
                     std::vector<float>& uvs, std::vector<uint32_t>& indices) = 0;
  // Raises a clear error for a segment count outside 1 to 1024.
  static int segments(const char* what, int n, int min = 1);
  static double finite(const char* what, double v);

 private:
  bool dirty_ = true;
};

}  // namespace brindle::engine3d
