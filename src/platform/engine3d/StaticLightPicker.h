#pragma once

#include <vector>

#include "core/Array.h"
#include "platform/display/events/EventDispatcher.h"
#include "platform/engine3d/LightBase.h"

namespace brindle::engine3d {

class PointLight;
class DirectionalLight;
class LightProbe;

// The lights a material is lit by: a fixed list, sorted by kind.
class StaticLightPicker : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  explicit StaticLightPicker(const ArrayPtr& lights);
  ArrayPtr lights() const;
  // Raises an error for anything in the list that is not a light.
  void setLights(const ArrayPtr& lights);

  const std::vector<std::shared_ptr<PointLight>>& pointLights() const { return point_; }
  const std::vector<std::shared_ptr<DirectionalLight>>& directionalLights() const { return directional_; }
  const std::vector<std::shared_ptr<LightProbe>>& lightProbes() const { return probes_; }

 private:
  std::vector<LightBasePtr> all_;
  std::vector<std::shared_ptr<PointLight>> point_;
  std::vector<std::shared_ptr<DirectionalLight>> directional_;
  std::vector<std::shared_ptr<LightProbe>> probes_;
};

using StaticLightPickerPtr = std::shared_ptr<StaticLightPicker>;

}  // namespace brindle::engine3d
