/*
 * Holds the checked setters of a material's drawing state and its list of methods, and registers
 * both for access by name. Alpha and blend mode pass through validation here because
 * requiresBlending derives its answer from them. The method list keeps insertion order without
 * nulls or duplicates, and its first entry is the one envMapMethod returns.
 */
#include "platform/engine3d/MaterialBase.h"

#include <algorithm>
#include <cmath>

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::engine3d {

const ClassInfo& MaterialBase::staticClassInfo() {
  using M = MaterialBase;
  static const ClassInfo info = ClassBuilder<M>("brindle.engine3d.MaterialBase")
      .base<display::EventDispatcher>()
      .property("lightPicker", [](M& m) { return m.lightPicker; },
                [](M& m, const Value& v) { m.lightPicker = Conv<StaticLightPickerPtr>::from(v); })
      .field("bothSides", &M::bothSides)
      .field("smooth", &M::smooth)
      .field("repeat", &M::repeat)
      .field("mipmap", &M::mipmap)
      .field("ambient", &M::ambient)
      .field("specular", &M::specular)
      .field("gloss", &M::gloss)
      .field("name", &M::name)
      .property("ambientColor", &M::ambientColor, &M::setAmbientColor)
      .property("specularColor", &M::specularColor, &M::setSpecularColor)
      .property("alpha", &M::alpha, &M::setAlpha)
      .property("blendMode", &M::blendMode, &M::setBlendMode)
      .property("requiresBlending", &M::requiresBlending)
      .property("numMethods", [](M& m) { return static_cast<int>(m.methods().size()); })
      .method("addMethod", &M::addMethod)
      .method("removeMethod", &M::removeMethod)
      .method("hasMethod", &M::hasMethod)
      .method("getMethodAt", [](M& m, Args a) -> Value {
        int i = arg<int>(a, 0);
        // An index out of range gives an empty value rather than an error, so a caller can probe
        // past the end.
        if (i < 0 || i >= static_cast<int>(m.methods().size())) return {};
        return m.methods()[i];
      })
      .method("dispose", &M::dispose)
      .build();
  return info;
}

// The finite check has to come first, since std::clamp would let a NaN through. Finite values are
// pulled into range: 1.5 becomes 1 and -0.2 becomes 0.
void MaterialBase::setAlpha(double a) {
  if (!std::isfinite(a)) throw Error("alpha: a finite number expected");
  alpha_ = std::clamp(a, 0.0, 1.0);
}

// Names are compared exactly, including case. The member is assigned only after a match, so a
// rejected name leaves the previous mode in force.
void MaterialBase::setBlendMode(const std::string& mode) {
  static const char* kModes[] = {"normal", "add", "multiply", "alpha", "layer", "screen"};
  for (const char* m : kModes) {
    if (mode == m) {
      blendMode_ = mode;
      return;
    }
  }
  throw Error("blendMode: unknown mode \"" + mode + "\"");
}

// Adding a method that is already present changes nothing and keeps its place in the order.
void MaterialBase::addMethod(const EnvMapMethodPtr& method) {
  if (!method) throw Error("addMethod: the method is null");
  if (!hasMethod(method)) methods_.push_back(method);
}

// Removing a method that is not in the list is harmless. Removing the first one makes the next the
// material's environment map.
void MaterialBase::removeMethod(const EnvMapMethodPtr& method) { std::erase(methods_, method); }

// Compares pointers, so two separate methods with equal settings count as different.
bool MaterialBase::hasMethod(const EnvMapMethodPtr& method) const {
  return std::find(methods_.begin(), methods_.end(), method) != methods_.end();
}

}  // namespace brindle::engine3d
