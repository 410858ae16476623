#pragma once

#include <memory>

#include "platform/display/events/EventDispatcher.h"
#include "platform/display/geom/Point.h"
#include "platform/display/geom/Rectangle.h"
#include "platform/display/video/VideoSource.h"

namespace brindle::display {

class NetStream;
class Camera;
class Stage;

// A video plane of the stage, drawn below the whole display list into its `viewPort` (stage
// pixels). Pictures are drawn by the same software renderer as everything else, which the
// "renderState" event after each attach reports as "software".
class StageVideo : public EventDispatcher {
  BRINDLE_OBJECT
 public:
  StageVideo();

  void attachNetStream(const std::shared_ptr<NetStream>& stream);
  void attachCamera(const std::shared_ptr<Camera>& camera);
  RectanglePtr viewPort() const;
  void setViewPort(const RectanglePtr& rect);
  // Zoom (1...16 on each axis) and pan (-1...1) of the picture inside the view port.
  PointPtr zoom() const;
  void setZoom(const PointPtr& p);
  PointPtr pan() const;
  void setPan(const PointPtr& p);
  int depth = 0;
  int videoWidth() const;
  int videoHeight() const;

  void render(cairo_t* cr) const;
  // Detaches every stage video of the stage from its source and empties its view port.
  static void releaseAll(const Stage& stage);
  // Draws the stage videos of `stage` in order of depth.
  static void renderAll(const Stage& stage, cairo_t* cr);

 private:
  void attach(std::shared_ptr<Object> owner, VideoSource* source);
  std::shared_ptr<Object> owner_;
  VideoSource* source_ = nullptr;
  double x_ = 0, y_ = 0, w_ = 0, h_ = 0;
  double zoomX_ = 1, zoomY_ = 1, panX_ = 0, panY_ = 0;
};

using StageVideoPtr = std::shared_ptr<StageVideo>;

}  // namespace brindle::display
