/*
 * Keeps one 24-bit colour, masked on every way in, and hands it out through the `color` override;
 * opacity stays with the base class.
 */
#pragma once

#include "platform/engine3d/MaterialBase.h"

namespace brindle::engine3d {

// One colour over the whole surface.
class ColorMaterial : public MaterialBase {
  BRINDLE_OBJECT
 public:
  explicit ColorMaterial(int64_t color = 0xCCCCCC, double alpha = 1);
  uint32_t color() const override { return color_; }
  void setColor(int64_t c) { color_ = static_cast<uint32_t>(c) & 0xFFFFFF; }

 private:
  uint32_t color_;
};

}  // namespace brindle::engine3d
