#pragma once

#include "platform/engine3d/Entity.h"

namespace brindle::engine3d {

// A light: its colour, and how strongly it adds ambient, diffuse and specular light
// (Phong's three terms) to what a material that picks it draws.
class LightBase : public Entity {
  BRINDLE_OBJECT
 public:
  LightBase* asLight() override { return this; }
  uint32_t color() const { return color_; }
  void setColor(int64_t c) { color_ = static_cast<uint32_t>(c) & 0xFFFFFF; }
  uint32_t ambientColor() const { return ambientColor_; }
  void setAmbientColor(int64_t c) { ambientColor_ = static_cast<uint32_t>(c) & 0xFFFFFF; }
  double ambient = 0;
  double diffuse = 1;
  double specular = 1;
  bool castsShadows = false;

 private:
  uint32_t color_ = 0xFFFFFF;
  uint32_t ambientColor_ = 0xFFFFFF;
};

using LightBasePtr = std::shared_ptr<LightBase>;

}  // namespace brindle::engine3d
