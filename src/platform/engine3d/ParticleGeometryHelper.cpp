/*
 * Merges a list of geometries into shared vertex buffers, while recording where each particle's
 * vertices lie. Vertices gather in pending arrays that are turned into a part whenever the next
 * particle would not fit. Each particle's record, its vertices and its offsets must refer to the
 * same part, so the decision to start a new one comes before anything of the particle is written.
 */
#include "platform/engine3d/ParticleGeometryHelper.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/ParticleGeometryTransform.h"

namespace brindle::engine3d {

const ClassInfo& ParticleGeometryHelper::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ParticleGeometryHelper>("brindle.engine3d.ParticleGeometryHelper")
      .staticMethod("generateGeometry", [](const ArrayPtr& g, const ArrayPtr& t) { return generateGeometry(g, t); })
      .staticProperty("MAX_VERTEX", [] { return static_cast<int64_t>(MAX_VERTEX); })
      .build();
  return info;
}

ParticleGeometryPtr ParticleGeometryHelper::generateGeometry(const ArrayPtr& geometries,
                                                             const ArrayPtr& transforms) {
  if (!geometries) throw Error("generateGeometry: an array of geometries expected");
  if (transforms && transforms->size() != geometries->size()) {
    throw Error("generateGeometry: " + std::to_string(transforms->size()) + " transforms for " +
                std::to_string(geometries->size()) + " geometries");
  }
  if (geometries->size() > 1000000) throw Error("generateGeometry: more than 1000000 particles");
  auto out = std::make_shared<ParticleGeometry>();
  std::vector<float> pos, nor, uv, off;
  std::vector<uint32_t> idx;
  // Turns the pending arrays into a part and stores its offsets under the same index. Does nothing
  // when no vertices are pending, which avoids empty parts.
  auto flush = [&] {
    if (pos.empty()) return;
    auto sub = std::make_shared<SubGeometry>();
    sub->setData(std::move(pos), std::move(nor), std::move(uv), std::move(idx));
    out->addSubGeometry(sub);
    out->offsets.push_back(std::move(off));
    // Moved-from vectors are left in an unspecified state, so they are emptied explicitly before
    // reuse.
    pos.clear(), nor.clear(), uv.clear(), idx.clear(), off.clear();
  };
  for (size_t p = 0; p < geometries->size(); ++p) {
    auto geometry = geometries->at(p).as<Geometry>();
    if (!geometry) throw Error("generateGeometry: item " + std::to_string(p + 1) + " is not a geometry");
    ParticleGeometryTransformPtr transform;
    // A null entry is allowed and leaves that particle untransformed; an entry of another type is
    // an error.
    if (transforms && !transforms->at(p).isNull()) {
      transform = transforms->at(p).as<ParticleGeometryTransform>();
      if (!transform) throw Error("generateGeometry: transform " + std::to_string(p + 1) + " is not a ParticleGeometryTransform");
    }
    size_t vertices = 0;
    for (const auto& sub : geometry->subGeometries()) vertices += sub->numVertices();
    // A particle's record names one part and one vertex range, so it can't be split across two
    // parts.
    if (vertices > MAX_VERTEX) throw Error("generateGeometry: a particle of more than 65535 vertices");
    // With 65000 vertices pending and 1000 to come, the total of 66000 is too many: the pending
    // part is closed and this particle starts at vertex 0 of the next.
    if (pos.size() / 3 + vertices > MAX_VERTEX) flush();
    ParticleGeometry::Particle particle;
    // The pending part has not been added yet, so the current number of parts is the index it will
    // get.
    particle.sub = out->subGeometries().size();
    particle.first = static_cast<uint32_t>(pos.size() / 3);
    particle.count = static_cast<uint32_t>(vertices);
    if (transform && transform->vertexTransform) {
      // Elements 12 to 14 hold the matrix's translation, which becomes the centre. Without a
      // matrix the centre stays at the origin and offsets equal positions.
      const auto& r = transform->vertexTransform->raw;
      particle.center[0] = static_cast<float>(r[12]);
      particle.center[1] = static_cast<float>(r[13]);
      particle.center[2] = static_cast<float>(r[14]);
    }
    for (const auto& sub : geometry->subGeometries()) {
      // Source indices count from 0 within their own sub-geometry; after 100 pending vertices,
      // index 2 must become 102.
      uint32_t base = static_cast<uint32_t>(pos.size() / 3);
      const auto& sp = sub->positions();
      const auto& sn = sub->normals();
      const auto& su = sub->uvs();
      for (int v = 0; v < sub->numVertices(); ++v) {
        display::Vector3D p3(sp[v * 3], sp[v * 3 + 1], sp[v * 3 + 2]);
        display::Vector3D n3(sn[v * 3], sn[v * 3 + 1], sn[v * 3 + 2]);
        double u = su[v * 2], w = su[v * 2 + 1];
        if (transform && transform->vertexTransform) {
          p3 = transform->vertexTransform->transformVector(p3);
          // Normals are directions, so the translation is left out, and a scaling matrix may
          // change their length, hence the normalizing.
          n3 = transform->vertexTransform->deltaTransformVector(n3);
          n3.normalize();
        }
        if (transform && transform->UVTransform) {
          const auto& m = *transform->UVTransform;
          // Both results are computed before either is stored, as each needs the old `u` and `w`.
          double nu = m.a * u + m.c * w + m.tx, nw = m.b * u + m.d * w + m.ty;
          u = nu, w = nw;
        }
        pos.insert(pos.end(), {static_cast<float>(p3.x), static_cast<float>(p3.y), static_cast<float>(p3.z)});
        off.insert(off.end(), {static_cast<float>(p3.x) - particle.center[0],
                               static_cast<float>(p3.y) - particle.center[1],
                               static_cast<float>(p3.z) - particle.center[2]});
        nor.insert(nor.end(), {static_cast<float>(n3.x), static_cast<float>(n3.y), static_cast<float>(n3.z)});
        uv.insert(uv.end(), {static_cast<float>(u), static_cast<float>(w)});
      }
      for (uint32_t i : sub->indices()) idx.push_back(base + i);
    }
    out->particles.push_back(particle);
  }
  // The last part is still pending when the loop ends.
  flush();
  out->numParticles = static_cast<int>(out->particles.size());
  return out;
}

}  // namespace brindle::engine3d
