/*
 * Keeps a target object in orbit around a look-at point. The setters only store the wanted angles
 * and distance; update() moves the current angles towards them, places the target and then has
 * LookAtController turn it. The limits are public fields that may change at any time, so they are
 * applied in the setters and again in each update.
 */
#include "platform/engine3d/HoverController.h"

#include <algorithm>
#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& HoverController::staticClassInfo() {
  using H = HoverController;
  static const ClassInfo info = ClassBuilder<H>("brindle.engine3d.HoverController")
      .base<LookAtController>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<H>(arg<ObjectContainer3DPtr>(a, 0), arg<ObjectContainer3DPtr>(a, 1),
                                   argOr(a, 2, 0.0), argOr(a, 3, 90.0), argOr(a, 4, 1000.0), argOr(a, 5, -90.0),
                                   argOr(a, 6, 90.0), argOr(a, 7, -INFINITY), argOr(a, 8, INFINITY),
                                   argOr(a, 9, 8), argOr(a, 10, 2.0), argOr(a, 11, false));
      })
      .property("panAngle", &H::panAngle, &H::setPanAngle)
      .property("tiltAngle", &H::tiltAngle, &H::setTiltAngle)
      .property("distance", &H::distance, &H::setDistance)
      .property("currentPanAngle", &H::currentPanAngle)
      .property("currentTiltAngle", &H::currentTiltAngle)
      .field("minTiltAngle", &H::minTiltAngle)
      .field("maxTiltAngle", &H::maxTiltAngle)
      .field("minPanAngle", &H::minPanAngle)
      .field("maxPanAngle", &H::maxPanAngle)
      .field("steps", &H::steps)
      .field("yFactor", &H::yFactor)
      .field("wrapPanAngle", &H::wrapPanAngle)
      .build();
  return info;
}

HoverController::HoverController(const ObjectContainer3DPtr& target, const ObjectContainer3DPtr& lookAt,
                                 double panAngle, double tiltAngle, double distance, double minTilt,
                                 double maxTilt, double minPan, double maxPan, int steps, double yFactor,
                                 bool wrapPanAngle)
    : LookAtController(target, lookAt), minTiltAngle(minTilt), maxTiltAngle(maxTilt), minPanAngle(minPan),
      maxPanAngle(maxPan), steps(steps), yFactor(yFactor), wrapPanAngle(wrapPanAngle),
      panAngle_(0), tiltAngle_(0), distance_(1000) {
  // The setters clamp against the limits, which the initialiser list has already filled.
  setPanAngle(panAngle);
  setTiltAngle(tiltAngle);
  setDistance(distance);
  // The current angles must be set before update(), which reads currentPan_ when wrapping.
  // Starting them at the wanted angles puts the target in place with no opening sweep.
  currentPan_ = panAngle_;
  currentTilt_ = tiltAngle_;
  update(false);
}

void HoverController::setPanAngle(double v) {
  // Clamping alone would let infinity through, as the default pan limits are infinite.
  if (!std::isfinite(v)) throw Error("panAngle: a finite angle expected");
  panAngle_ = std::clamp(v, minPanAngle, maxPanAngle);
}

void HoverController::setTiltAngle(double v) {
  if (!std::isfinite(v)) throw Error("tiltAngle: a finite angle expected");
  tiltAngle_ = std::clamp(v, minTiltAngle, maxTiltAngle);
}

void HoverController::setDistance(double v) {
  if (!std::isfinite(v) || v < 0) throw Error("distance: a finite distance from 0 expected");
  distance_ = v;
}

void HoverController::update(bool interpolate) {
  // Limits may have moved since the angles were set.
  panAngle_ = std::clamp(panAngle_, minPanAngle, maxPanAngle);
  tiltAngle_ = std::clamp(tiltAngle_, minTiltAngle, maxTiltAngle);
  if (wrapPanAngle) {
    panAngle_ = std::fmod(panAngle_, 360.0);
    if (panAngle_ < 0) panAngle_ += 360;
    // Shifts the current angle by a full turn when that makes the way shorter. With 350 current
    // and 10 wanted, d is -340, so the current angle becomes -10 and the target turns 20 degrees
    // instead of 340.
    double d = panAngle_ - currentPan_;
    if (d > 180) currentPan_ += 360;
    else if (d < -180) currentPan_ -= 360;
  }
  if (interpolate && steps > 1) {
    // Each update covers 1 / (steps + 1) of what is left: with 8 steps, going from 0 to 90 gives
    // 10, then about 18.9. With steps at 1 or less the angles jump straight to their goal.
    currentPan_ += (panAngle_ - currentPan_) / (steps + 1);
    currentTilt_ += (tiltAngle_ - currentTilt_) / (steps + 1);
    // Easing by a fraction only creeps closer, so the last hundredth of a degree is closed in one
    // go.
    if (std::fabs(panAngle_ - currentPan_) < 0.01) currentPan_ = panAngle_;
    if (std::fabs(tiltAngle_ - currentTilt_) < 0.01) currentTilt_ = tiltAngle_;
  } else {
    currentPan_ = panAngle_;
    currentTilt_ = tiltAngle_;
  }
  // Without a target the angles have still advanced.
  if (!targetObject) return;
  Vector3D centre = lookAtPoint();
  // yFactor stretches the height only: at distance 1000, tilt 30 and yFactor 2 the target is 1000
  // above the centre and about 866 away horizontally.
  double pan = currentPan_ * M_PI / 180, tilt = currentTilt_ * M_PI / 180;
  // Pan 0 and tilt 0 put the target behind the centre (on -z), looking along +z.
  targetObject->moveTo(centre.x - distance_ * std::sin(pan) * std::cos(tilt),
                       centre.y + distance_ * std::sin(tilt) * yFactor,
                       centre.z - distance_ * std::cos(pan) * std::cos(tilt));
  // Comes after the move, since the direction to the centre depends on the new position.
  LookAtController::update(interpolate);
}

}  // namespace brindle::engine3d
