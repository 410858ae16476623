#pragma once

#include <memory>

#include "platform/display/displaylist/DisplayObject.h"
#include "platform/display/video/VideoSource.h"

namespace brindle::display {

class NetStream;
class Camera;

// Shows the pictures of a NetStream or a Camera, scaled to its own width and height (320 by
// 240 unless given); `smoothing` filters the picture when it is scaled.
class Video : public DisplayObject {
  BRINDLE_OBJECT
 public:
  explicit Video(int width = 320, int height = 240);
  ~Video() override;

  // Null detaches. A video shows one source: attaching one detaches the other.
  void attachNetStream(const std::shared_ptr<NetStream>& stream);
  void attachCamera(const std::shared_ptr<Camera>& camera);
  // Removes the picture shown until the source has a new one.
  void clear();
  bool smoothing() const { return smoothing_; }
  void setSmoothing(bool on);
  int deblocking = 0;
  // The size of the source's picture; 0 without one.
  int videoWidth() const;
  int videoHeight() const;

  void renderSelf(cairo_t* cr) const override;
  Bounds selfBounds() const override;
  bool hitTestSelf(double localX, double localY) const override;

  // Draws `frame` into the box (0, 0, width, height) of `cr`.
  static void paintFrame(cairo_t* cr, const VideoFrame& frame, double width, double height, bool smoothing);

 private:
  VideoFramePtr shown() const;
  void attach(std::shared_ptr<Object> owner, VideoSource* source);

  int boxWidth_, boxHeight_;
  bool smoothing_ = false;
  std::shared_ptr<Object> owner_;  // the stream or camera, kept while attached
  VideoSource* source_ = nullptr;
  uint64_t clearedAt_ = 0;
  bool cleared_ = false;
};

using VideoPtr = std::shared_ptr<Video>;

}  // namespace brindle::display
