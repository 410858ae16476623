/*
 * Plays a particle set by keeping a clock in milliseconds and computing each particle's vertices
 * for that time. While playing, advance() adds the elapsed time to the clock; update() sets it
 * outright. evaluate() prepares the per-particle properties when the geometry changes, then writes
 * one block of floats per vertex and gathers the bounds, which bounds() reports until the next
 * evaluation.
 */
#include "platform/engine3d/ParticleAnimator.h"

#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/AnimatorEvent.h"
#include "platform/engine3d/ParticleBillboardNode.h"
#include "platform/engine3d/ParticleColorNode.h"
#include "platform/engine3d/ParticleScaleNode.h"
#include "platform/engine3d/ParticleVelocityNode.h"

namespace brindle::engine3d {

const ClassInfo& ParticleAnimator::staticClassInfo() {
  using A = ParticleAnimator;
  static const ClassInfo info = ClassBuilder<A>("brindle.engine3d.ParticleAnimator")
      .base<display::EventDispatcher>()
      .constructor<ParticleAnimationSetPtr>()
      .method("start", &A::start)
      .method("stop", &A::stop)
      .method("update", &A::update)
      .method("resetTime", [](A& a, Args args) {
        a.resetTime(args.size() > 0 ? arg<double>(args, 0) : 0);
      })
      .property("isPlaying", &A::isPlaying)
      .property("time", &A::time, &A::update)
      .property("animationSet", [](A& a) { return a.animationSet(); })
      .field("playbackSpeed", &A::playbackSpeed)
      .field("autoUpdate", &A::autoUpdate)
      .build();
  return info;
}

ParticleAnimator::ParticleAnimator(const ParticleAnimationSetPtr& animationSet) : set_(animationSet) {
  if (!set_) throw Error("ParticleAnimator: an animation set expected, got null");
}

// Playing resumes from the time already reached. Dropping the last tick keeps the pause out of the
// clock: the first advance() after this only records `now`.
void ParticleAnimator::start() {
  if (playing_) return;
  playing_ = true;
  last_.reset();
  if (hasEventListener(AnimatorEvent::START)) {
    dispatchEvent(std::make_shared<AnimatorEvent>(AnimatorEvent::START, Value(shared_from_this())));
  }
}

void ParticleAnimator::stop() {
  if (!playing_) return;
  playing_ = false;
  if (hasEventListener(AnimatorEvent::STOP)) {
    dispatchEvent(std::make_shared<AnimatorEvent>(AnimatorEvent::STOP, Value(shared_from_this())));
  }
}

// Sets an absolute time and also drops the last tick, so the next advance() adds nothing on top of
// it.
void ParticleAnimator::update(double timeMs) {
  if (!std::isfinite(timeMs)) throw Error("update: a finite time expected");
  time_ = timeMs;
  last_.reset();
}

void ParticleAnimator::resetTime(double offsetMs) { update(offsetMs); }

void ParticleAnimator::advance(std::chrono::steady_clock::time_point now) {
  if (!playing_ || !autoUpdate) return;
  if (last_) {
    double ms = std::chrono::duration<double, std::milli>(now - *last_).count();
    // 16 ms at a playbackSpeed of 2 adds 32 ms, and a negative speed runs the clock backward.
    time_ += ms * playbackSpeed;
  }
  last_ = now;
}

void ParticleAnimator::setUp(const ParticleGeometry& geometry) {
  properties_.clear();
  properties_.reserve(geometry.particles.size());
  for (size_t i = 0; i < geometry.particles.size(); ++i) {
    auto p = std::make_shared<ParticleProperties>();
    p->index = static_cast<int>(i);
    p->total = geometry.numParticles;
    if (set_->initParticleFunc) {
      Value argv[1] = {Value(p)};
      set_->initParticleFunc->call(argv);
    }
    if (!std::isfinite(p->startTime) || !std::isfinite(p->duration) || !std::isfinite(p->delay)) {
      throw Error("particle " + std::to_string(i) + ": startTime, duration and delay must be finite");
    }
    // With looping and no delay the duration is the whole period, and fmod by a period of 0 would
    // give NaN.
    if (set_->usesDuration && !(p->duration > 0)) {
      throw Error("particle " + std::to_string(i) + ": duration must be above 0");
    }
    for (const auto& node : set_->nodes()) node->checkProperties(*p);
    properties_.push_back(p);
  }
  setUpFor_ = &geometry;
  setUpCount_ = geometry.numParticles;
}

const std::vector<std::vector<float>>& ParticleAnimator::evaluate(const ParticleGeometry& geometry,
                                                                  const Matrix3D& cameraToLocal) {
  // The init function is run again only for another geometry address or particle count, not on
  // each frame.
  if (setUpFor_ != &geometry || setUpCount_ != geometry.numParticles) setUp(geometry);
  auto velocity = set_->find<ParticleVelocityNode>();
  auto scale = set_->find<ParticleScaleNode>();
  auto color = set_->find<ParticleColorNode>();
  auto billboard = set_->find<ParticleBillboardNode>();
  const auto& subs = const_cast<ParticleGeometry&>(geometry).subGeometries();
  out_.resize(subs.size());
  // The buffers are kept between calls, so frames with the same vertex counts need no new memory.
  // The next call overwrites what this one returned.
  for (size_t s = 0; s < subs.size(); ++s) out_[s].resize(static_cast<size_t>(subs[s]->numVertices()) * kStride);
  bounds_ = {};
  double now = time_ / 1000.0;
  // A billboard's corners turn with the camera: the camera's x and y axes in mesh space.
  Vector3D right(1, 0, 0), up(0, 1, 0), forward(0, 0, 1);
  if (billboard) {
    right = cameraToLocal.deltaTransformVector(Vector3D(1, 0, 0));
    up = cameraToLocal.deltaTransformVector(Vector3D(0, 1, 0));
    forward = cameraToLocal.deltaTransformVector(Vector3D(0, 0, 1));
    right.normalize(), up.normalize(), forward.normalize();
    if (billboard->billboardAxis && billboard->billboardAxis->lengthSquared() > 0) {
      // Turning about a fixed axis only: that axis stays up, right is across the view.
      up = *billboard->billboardAxis;
      up.normalize();
      // Drops the view's tilt against the axis: up (0, 1, 0) and forward (0, 0.6, 0.8) give right
      // (1, 0, 0), and forward then becomes (0, 0, 1).
      right = up.crossProduct(forward);
      if (right.normalize() == 0) right = Vector3D(1, 0, 0);
      forward = right.crossProduct(up);
    }
  }
  for (size_t i = 0; i < geometry.particles.size(); ++i) {
    const auto& particle = geometry.particles[i];
    const ParticleProperties& prop = *properties_[i];
    double t = now - prop.startTime;
    bool alive = t >= 0;
    double life = set_->usesDuration ? prop.duration : 0;
    // With startTime 1, duration 2, delay 0.5 and all flags on, second 4 gives t = 3, which wraps
    // at 2.5 to 0.5: alive. At second 3.2 t is 2.2, past the duration, so the particle waits out
    // its delay. Without usesDuration the looping flag has no effect and a started particle never
    // ends.
    if (alive && set_->usesDuration) {
      if (set_->usesLooping) {
        double period = prop.duration + (set_->usesDelay ? prop.delay : 0);
        t = std::fmod(t, period);
      }
      if (t > prop.duration) alive = false;
    }
    // `first` counts vertices, so each stream multiplies it by its own width: vertex 4 starts at
    // float 12 of the positions and float 8 of the uvs.
    float* out = out_[particle.sub].data() + static_cast<size_t>(particle.first) * kStride;
    const auto& sub = subs[particle.sub];
    const float* basePos = sub->positions().data() + static_cast<size_t>(particle.first) * 3;
    const float* baseNor = sub->normals().data() + static_cast<size_t>(particle.first) * 3;
    const float* baseUv = sub->uvs().data() + static_cast<size_t>(particle.first) * 2;
    const float* offset = geometry.offsets[particle.sub].data() + static_cast<size_t>(particle.first) * 3;
    if (!alive) {
      // A particle that is not alive collapses to its centre: its triangles cover nothing.
      for (uint32_t v = 0; v < particle.count; ++v) {
        // The slots must be written even so, since the buffer still holds the last frame. These
        // vertices stay out of the bounds.
        float* o = out + v * kStride;
        o[0] = particle.center[0], o[1] = particle.center[1], o[2] = particle.center[2];
        for (int k = 3; k < kStride; ++k) o[k] = 0;
      }
      continue;
    }
    Vector3D move = velocity ? velocity->velocityOf(prop) : Vector3D();
    double k = scale ? scale->scaleAt(prop, t, life) : 1;
    float mul[4] = {1, 1, 1, 1}, off[4] = {0, 0, 0, 0};
    if (color) color->colorAt(prop, t, life, mul, off);
    // Velocity moves the centre while scale acts on the offset from it: centre x 10, velocity 2
    // and t = 3 give 16, and an offset of 1 at scale 0.5 puts the vertex at 16.5.
    double cx = particle.center[0] + move.x * t, cy = particle.center[1] + move.y * t,
           cz = particle.center[2] + move.z * t;
    for (uint32_t v = 0; v < particle.count; ++v) {
      float* o = out + v * kStride;
      double ox = offset[v * 3] * k, oy = offset[v * 3 + 1] * k, oz = offset[v * 3 + 2] * k;
      double nx = baseNor[v * 3], ny = baseNor[v * 3 + 1], nz = baseNor[v * 3 + 2];
      if (billboard) {
        // The particle's own x, y and z become the camera's right, up and forward.
        double bx = right.x * ox + up.x * oy + forward.x * oz;
        double by = right.y * ox + up.y * oy + forward.y * oz;
        double bz = right.z * ox + up.z * oy + forward.z * oz;
        // Assigned only now, because each of the three sums reads the old ox, oy and oz.
        ox = bx, oy = by, oz = bz;
        double mx = right.x * nx + up.x * ny + forward.x * nz;
        double my = right.y * nx + up.y * ny + forward.y * nz;
        double mz = right.z * nx + up.z * ny + forward.z * nz;
        nx = mx, ny = my, nz = mz;
      }
      (void)basePos;
      // Order within a vertex: position, normal, uv, colour factors, colour offsets. Code that
      // reads this buffer has to use the same order.
      o[0] = static_cast<float>(cx + ox), o[1] = static_cast<float>(cy + oy), o[2] = static_cast<float>(cz + oz);
      o[3] = static_cast<float>(nx), o[4] = static_cast<float>(ny), o[5] = static_cast<float>(nz);
      o[6] = baseUv[v * 2], o[7] = baseUv[v * 2 + 1];
      o[8] = mul[0], o[9] = mul[1], o[10] = mul[2], o[11] = mul[3];
      o[12] = off[0], o[13] = off[1], o[14] = off[2], o[15] = off[3];
      bounds_.add(o[0], o[1], o[2]);
    }
  }
  return out_;
}

// Falls back when no vertex was gathered: before the first evaluation, or when no particle was
// alive in the last one.
Bounds3D ParticleAnimator::bounds(const Bounds3D& fallback) const {
  return bounds_.empty() ? fallback : bounds_;
}

}  // namespace brindle::engine3d
