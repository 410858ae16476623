#pragma once

#include <memory>
#include <string>

#include "platform/display/drawing/BitmapData.h"
#include "platform/display/displaylist/DisplayObject.h"

namespace brindle::display {

// Shows a BitmapData with its top left corner at the origin. `pixelSnapping` "auto" puts it on
// whole pixels while it is only moved (not scaled, turned or skewed), "always" whatever the
// transform, "never" not at all; `smoothing` filters it when it is scaled or turned.
class Bitmap : public DisplayObject {
  BRINDLE_OBJECT
 public:
  explicit Bitmap(BitmapDataPtr bitmapData = nullptr, const std::string& pixelSnapping = "auto",
                  bool smoothing = false);

  const BitmapDataPtr& bitmapData() const { return bitmapData_; }
  void setBitmapData(const BitmapDataPtr& data);
  const std::string& pixelSnapping() const { return pixelSnapping_; }
  void setPixelSnapping(const std::string& mode);
  bool smoothing() const { return smoothing_; }
  void setSmoothing(bool on);

  void renderSelf(cairo_t* cr) const override;
  Bounds selfBounds() const override;
  bool hitTestSelf(double localX, double localY) const override;
  void appendDrawState(std::vector<uint64_t>& out) const override;

 private:
  BitmapDataPtr bitmapData_;
  std::string pixelSnapping_ = "auto";
  bool smoothing_ = false;
  uint64_t changes_ = 0;
};

using BitmapPtr = std::shared_ptr<Bitmap>;

}  // namespace brindle::display
