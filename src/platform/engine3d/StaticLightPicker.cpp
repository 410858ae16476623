/*
 * Sorts a list of lights into point lights, directional lights and probes, so that each kind can
 * be read without a cast. Every change goes through setLights(), which the constructor calls too:
 * it replaces the whole list and then refills the three sorted lists from it, so the four always
 * agree.
 */
#include "platform/engine3d/StaticLightPicker.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/engine3d/DirectionalLight.h"
#include "platform/engine3d/LightProbe.h"
#include "platform/engine3d/PointLight.h"

namespace brindle::engine3d {

const ClassInfo& StaticLightPicker::staticClassInfo() {
  using S = StaticLightPicker;
  static const ClassInfo info = ClassBuilder<S>("brindle.engine3d.StaticLightPicker")
      .base<display::EventDispatcher>()
      .constructor<ArrayPtr>()
      .property("lights", &S::lights, &S::setLights)
      .property("numPointLights", [](S& s) { return static_cast<int>(s.pointLights().size()); })
      .property("numDirectionalLights", [](S& s) { return static_cast<int>(s.directionalLights().size()); })
      .property("numLightProbes", [](S& s) { return static_cast<int>(s.lightProbes().size()); })
      .property("pointLights", [](S& s) { return s.pointLights(); })
      .property("directionalLights", [](S& s) { return s.directionalLights(); })
      .property("lightProbes", [](S& s) { return s.lightProbes(); })
      .build();
  return info;
}

StaticLightPicker::StaticLightPicker(const ArrayPtr& lights) { setLights(lights); }

ArrayPtr StaticLightPicker::lights() const {
  // A new array on each call, so pushing to it leaves the picker as it was until the array is
  // passed to setLights().
  auto a = std::make_shared<Array>();
  for (const auto& l : all_) a->push(Value(l));
  return a;
}

void StaticLightPicker::setLights(const ArrayPtr& lights) {
  // Collected aside first: a wrong element raises the error before any member has changed. A null
  // array gives an empty list.
  std::vector<LightBasePtr> all;
  if (lights) {
    for (const Value& v : *lights) {
      auto light = v.as<LightBase>();
      if (!light) throw Error("StaticLightPicker: a light expected, got " + v.toString());
      all.push_back(light);
    }
  }
  all_ = std::move(all);
  point_.clear(), directional_.clear(), probes_.clear();
  for (const auto& l : all_) {
    // A light of none of these three kinds stays in all_, and so in lights(), but appears in no
    // sorted list.
    if (auto p = std::dynamic_pointer_cast<PointLight>(l)) point_.push_back(p);
    else if (auto d = std::dynamic_pointer_cast<DirectionalLight>(l)) directional_.push_back(d);
    else if (auto probe = std::dynamic_pointer_cast<LightProbe>(l)) probes_.push_back(probe);
  }
}

}  // namespace brindle::engine3d
