/*
 * Holds a mesh's shape as a list of shared parts and applies scaling, cloning and version counting
 * across them. Most operations reach the list through the virtual subGeometries(), which is where
 * PrimitiveBase rebuilds its single part if a parameter has changed since the last build. Code
 * that reads the subGeometries_ field directly sees whatever the last such call left there.
 */
#include "platform/engine3d/Geometry.h"

#include <algorithm>
#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::engine3d {

const ClassInfo& Geometry::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Geometry>("brindle.engine3d.Geometry")
      .base<display::EventDispatcher>()
      .constructor<>()
      .property("subGeometries", [](Geometry& g) { return g.subGeometries(); })
      .method("addSubGeometry", &Geometry::addSubGeometry)
      .method("removeSubGeometry", &Geometry::removeSubGeometry)
      .method("scale", &Geometry::scale)
      .method("scaleUV", &Geometry::scaleUV)
      .method("clone", &Geometry::clone)
      .method("dispose", &Geometry::dispose)
      .build();
  return info;
}

const std::vector<SubGeometryPtr>& Geometry::subGeometries() { return subGeometries_; }

void Geometry::addSubGeometry(const SubGeometryPtr& sub) {
  if (!sub) throw Error("addSubGeometry: the sub-geometry is null");
  // A part already in the list is not added again, so scaling or drawing does not treat it twice.
  if (std::find(subGeometries_.begin(), subGeometries_.end(), sub) == subGeometries_.end()) {
    subGeometries_.push_back(sub);
  }
}

void Geometry::removeSubGeometry(const SubGeometryPtr& sub) { std::erase(subGeometries_, sub); }

void Geometry::scale(double s) {
  // The accessor builds a stale primitive first, so the factor lands on current data.
  for (const auto& sub : subGeometries()) sub->scale(s);
}

void Geometry::scaleUV(double su, double sv) {
  for (const auto& sub : subGeometries()) sub->scaleUV(su, sv);
}

// The result is a plain Geometry even for a primitive: it gets copies of the built parts, not the
// parameters.
std::shared_ptr<Geometry> Geometry::clone() {
  auto g = std::make_shared<Geometry>();
  for (const auto& sub : subGeometries()) g->subGeometries_.push_back(sub->clone());
  return g;
}

void Geometry::dispose() {
  // Reads the field, not the accessor, so a primitive that was never built is not built just to be
  // released. The parts stay in the list.
  for (const auto& sub : subGeometries_) sub->dispose();
}

uint64_t Geometry::shapeVersion() {
  // This call must come before the loop below, as it runs any pending rebuild that changes the
  // versions.
  uint64_t v = subGeometries().size();
  // Order counts as well as value: two parts at versions 3 and 5 give (2 * 31 + 3) * 31 + 5 =
  // 2020, and swapped they give 2080.
  for (const auto& sub : subGeometries_) v = v * 31 + sub->version();
  return v;
}

const ClassInfo& PrimitiveBase::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<PrimitiveBase>("brindle.engine3d.PrimitiveBase").base<Geometry>().build();
  return info;
}

const std::vector<SubGeometryPtr>& PrimitiveBase::subGeometries() {
  if (dirty_) {
    std::vector<float> positions, normals, uvs;
    std::vector<uint32_t> indices;
    build(positions, normals, uvs, indices);
    // The part object is made once and refilled on later rebuilds, so pointers to it stay valid.
    if (subGeometries_.empty()) subGeometries_.push_back(std::make_shared<SubGeometry>());
    subGeometries_[0]->setData(std::move(positions), std::move(normals), std::move(uvs),
                               std::move(indices));
    // Cleared last: if build() or setData() throws, the next call tries again.
    dirty_ = false;
  }
  return subGeometries_;
}

int PrimitiveBase::segments(const char* what, int n, int min) {
  if (n < min || n > 1024) {
    throw Error(std::string(what) + ": " + std::to_string(n) + " is not a segment count from " +
                std::to_string(min) + " to 1024");
  }
  return n;
}

double PrimitiveBase::finite(const char* what, double v) {
  // NaN and infinity fail the first test, negative sizes the second; zero passes.
  if (!std::isfinite(v) || v < 0) throw Error(std::string(what) + ": a finite size from 0 expected");
  return v;
}

}  // namespace brindle::engine3d
