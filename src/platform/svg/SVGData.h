#pragma once

#include <string>

#include "core/Object.h"

typedef struct _RsvgHandle RsvgHandle;

namespace brindle::svg {

// An SVG document laid out for a size. Documents run no scripts: they hold no engine binding.
class SVGData : public Object {
  BRINDLE_OBJECT
 public:
  SVGData() = default;
  ~SVGData() override;
  SVGData(const SVGData&) = delete;
  SVGData& operator=(const SVGData&) = delete;

  // Parses the SVG text and lays it out to fit `width` by `height` pixels, keeping its aspect
  // ratio. `convertCurves` is accepted for callers that ask for flattened curves; the drawing
  // keeps its curves either way.
  void load(const std::string& xml, bool convertCurves, double width, double height);
  // Lays the document out again for a new size; nothing happens when the size is unchanged.
  void resize(double width = 400, double height = 400);

  double width() const { return width_; }
  double height() const { return height_; }
  // The size the drawing takes within width by height.
  double drawWidth() const { return drawWidth_; }
  double drawHeight() const { return drawHeight_; }
  // The script engine of the document: always null, since documents run no scripts.
  Value scriptEngine() const { return {}; }

  RsvgHandle* handle() const { return handle_; }
  // Changes with every layout, so that renderings know when to draw again.
  int layoutVersion() const { return version_; }

 private:
  void layout();
  RsvgHandle* handle_ = nullptr;
  double intrinsicWidth_ = 0, intrinsicHeight_ = 0;
  double width_ = 400, height_ = 400;
  double drawWidth_ = 0, drawHeight_ = 0;
  int version_ = 0;
};

using SVGDataPtr = std::shared_ptr<SVGData>;

}  // namespace brindle::svg
