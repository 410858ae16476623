#pragma once

#include <cmath>

#include "platform/engine3d/LookAtController.h"

namespace brindle::engine3d {

// Moves `targetObject` on a sphere of radius `distance` around what it looks at: `panAngle`
// turns it about the vertical axis and `tiltAngle` raises it (degrees, both kept within
// their limits); `update` eases the current angles towards them over `steps` updates and
// turns the target to look at the centre. A mouse-driven camera sets the two angles.
class HoverController : public LookAtController {
  BRINDLE_OBJECT
 public:
  HoverController(const ObjectContainer3DPtr& targetObject = nullptr,
                  const ObjectContainer3DPtr& lookAtObject = nullptr, double panAngle = 0,
                  double tiltAngle = 90, double distance = 1000, double minTiltAngle = -90,
                  double maxTiltAngle = 90, double minPanAngle = -INFINITY, double maxPanAngle = INFINITY,
                  int steps = 8, double yFactor = 2, bool wrapPanAngle = false);
  void update(bool interpolate = true) override;

  double panAngle() const { return panAngle_; }
  void setPanAngle(double v);
  double tiltAngle() const { return tiltAngle_; }
  void setTiltAngle(double v);
  double distance() const { return distance_; }
  void setDistance(double v);
  double currentPanAngle() const { return currentPan_; }
  double currentTiltAngle() const { return currentTilt_; }

  double minTiltAngle, maxTiltAngle, minPanAngle, maxPanAngle;
  int steps;
  double yFactor;
  bool wrapPanAngle;

 private:
  double panAngle_, tiltAngle_, distance_;
  double currentPan_, currentTilt_;
};

}  // namespace brindle::engine3d
