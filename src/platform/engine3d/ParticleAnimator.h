#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "platform/engine3d/Entity.h"
#include "platform/engine3d/ParticleAnimationSet.h"
#include "platform/engine3d/ParticleGeometry.h"

namespace brindle::engine3d {

// Plays a particle animation set on the particle geometry of a mesh. The animation's clock
// (`time`, in milliseconds) runs while playing, at `playbackSpeed`, advanced by each render
// of a view when `autoUpdate`; `update(time)` sets it directly. Each frame the particles'
// vertices are computed from their properties and the clock.
class ParticleAnimator : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  // Floats per vertex of what `evaluate` gives: position, normal, uv, colour multiplier and
  // colour offset.
  static constexpr int kStride = 16;

  explicit ParticleAnimator(const ParticleAnimationSetPtr& animationSet);
  const ParticleAnimationSetPtr& animationSet() const { return set_; }

  void start();
  void stop();
  void update(double timeMs);
  void resetTime(double offsetMs = 0);
  bool isPlaying() const { return playing_; }
  double time() const { return time_; }
  // Moves the clock on by the real time since the last call, when playing and `autoUpdate`.
  void advance(std::chrono::steady_clock::time_point now);

  double playbackSpeed = 1;
  bool autoUpdate = true;

  // Computes the vertices of every part of `geometry` at the current time. `cameraToLocal`
  // turns camera-space directions into the mesh's space, for billboards. The particles are
  // set up (initParticleFunc) the first time a geometry is seen.
  const std::vector<std::vector<float>>& evaluate(const ParticleGeometry& geometry,
                                                  const Matrix3D& cameraToLocal);
  // The box around the particles as last computed, or `fallback` before the first time.
  Bounds3D bounds(const Bounds3D& fallback) const;

 private:
  void setUp(const ParticleGeometry& geometry);
  ParticleAnimationSetPtr set_;
  bool playing_ = false;
  double time_ = 0;
  std::optional<std::chrono::steady_clock::time_point> last_;
  const ParticleGeometry* setUpFor_ = nullptr;
  int setUpCount_ = -1;
  std::vector<ParticlePropertiesPtr> properties_;
  std::vector<std::vector<float>> out_;
  Bounds3D bounds_;
};

using ParticleAnimatorPtr = std::shared_ptr<ParticleAnimator>;

}  // namespace brindle::engine3d
