#pragma once

#include <string>
#include <vector>

#include "platform/display/events/EventDispatcher.h"
#include "platform/engine3d/EnvMapMethod.h"
#include "platform/engine3d/StaticLightPicker.h"
#include "platform/engine3d/TextureBase.h"

namespace brindle::engine3d {

// How a surface is drawn: its colour or texture, lit by the lights of its light picker with
// Phong's ambient, diffuse and specular terms. Without a light picker it shows its colour
// unlit. Translucent materials (alpha below 1, or a blend mode other than "normal") are
// drawn after the opaque ones, far to near.
class MaterialBase : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  StaticLightPickerPtr lightPicker;
  bool bothSides = false;
  bool smooth = true;
  bool repeat = false;
  bool mipmap = true;
  double ambient = 1;
  double specular = 1;
  double gloss = 50;
  std::string name;

  uint32_t ambientColor() const { return ambientColor_; }
  void setAmbientColor(int64_t c) { ambientColor_ = static_cast<uint32_t>(c) & 0xFFFFFF; }
  uint32_t specularColor() const { return specularColor_; }
  void setSpecularColor(int64_t c) { specularColor_ = static_cast<uint32_t>(c) & 0xFFFFFF; }
  double alpha() const { return alpha_; }
  void setAlpha(double a);
  const std::string& blendMode() const { return blendMode_; }
  // "normal", "add", "multiply", "alpha" or "layer"; an error for others.
  void setBlendMode(const std::string& mode);
  bool requiresBlending() const { return alpha_ < 1 || (blendMode_ != "normal" && blendMode_ != "layer"); }

  // The colour drawn where there is no texture (0xRRGGBB).
  virtual uint32_t color() const { return 0xFFFFFF; }
  virtual TextureBasePtr texture() const { return nullptr; }

  void addMethod(const EnvMapMethodPtr& method);
  void removeMethod(const EnvMapMethodPtr& method);
  bool hasMethod(const EnvMapMethodPtr& method) const;
  const std::vector<EnvMapMethodPtr>& methods() const { return methods_; }
  // The first environment map among the methods, or null.
  EnvMapMethodPtr envMapMethod() const { return methods_.empty() ? nullptr : methods_.front(); }

  virtual void dispose() {}

 private:
  uint32_t ambientColor_ = 0xFFFFFF;
  uint32_t specularColor_ = 0xFFFFFF;
  double alpha_ = 1;
  std::string blendMode_ = "normal";
  std::vector<EnvMapMethodPtr> methods_;
};

using MaterialBasePtr = std::shared_ptr<MaterialBase>;

}  // namespace brindle::engine3d
