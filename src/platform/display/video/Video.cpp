/*
 * Puts the current picture of an attached stream or camera on the display list, stretched to a box
 * fixed at construction. The shared owner keeps the raw source pointer valid, and each draw asks
 * the source for its frame. Clearing hides the picture by remembering its frame number. Bounds and
 * hit tests follow the box, whether or not a picture is there.
 */
#include "platform/display/video/Video.h"

#include <algorithm>

#include "core/ClassBuilder.h"
#include "platform/display/video/Camera.h"
#include "platform/display/video/NetStream.h"

namespace brindle::display {

// clang-format off
const ClassInfo& Video::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Video>("brindle.media.Video")
      .base<DisplayObject>()
      .constructor([](Args a) -> ObjectPtr {
        // A missing or null argument takes the default, while an explicit 0 stays 0 and makes an
        // empty box.
        int w = a.size() > 0 && !a[0].isNull() ? arg<int>(a, 0) : 320;
        int h = a.size() > 1 && !a[1].isNull() ? arg<int>(a, 1) : 240;
        return std::make_shared<Video>(w, h);
      })
      .method("attachNetStream", [](Video& v, Args a) { v.attachNetStream(arg<std::shared_ptr<NetStream>>(a, 0)); })
      .method("attachCamera", [](Video& v, Args a) { v.attachCamera(arg<std::shared_ptr<Camera>>(a, 0)); })
      .method("clear", &Video::clear)
      .property("smoothing", &Video::smoothing, &Video::setSmoothing)
      .field("deblocking", &Video::deblocking)
      .property("videoWidth", &Video::videoWidth)
      .property("videoHeight", &Video::videoHeight)
      .build();
  return info;
}
// clang-format on

Video::Video(int width, int height) : boxWidth_(std::max(0, width)), boxHeight_(std::max(0, height)) {}

// The camera was given a raw pointer to this object, so it must be told before the object goes.
Video::~Video() {
  if (auto camera = std::dynamic_pointer_cast<Camera>(owner_)) camera->detachViewer(this);
}

void Video::attach(std::shared_ptr<Object> owner, VideoSource* source) {
  if (auto camera = std::dynamic_pointer_cast<Camera>(owner_)) camera->detachViewer(this);
  owner_ = std::move(owner);
  source_ = source;
  // A clear applies to the old source only; the frame numbers of the new one are unrelated.
  cleared_ = false;
  if (auto camera = std::dynamic_pointer_cast<Camera>(owner_)) camera->attachViewer(this);
  invalidate();
}

void Video::attachNetStream(const std::shared_ptr<NetStream>& stream) {
  attach(stream, stream.get());
}

void Video::attachCamera(const std::shared_ptr<Camera>& camera) {
  attach(camera, camera.get());
}

void Video::clear() {
  cleared_ = true;
  // If the source stands at frame 41, shown returns nothing until its number differs from 41.
  clearedAt_ = source_ ? source_->frameNumber() : 0;
  invalidate();
}

void Video::setSmoothing(bool on) {
  smoothing_ = on;
  invalidate();
}

VideoFramePtr Video::shown() const {
  if (!source_) return nullptr;
  if (cleared_ && source_->frameNumber() == clearedAt_) return nullptr;
  return source_->currentFrame();
}

// Asks the source and not shown, so the size is still reported after clear.
int Video::videoWidth() const {
  auto f = source_ ? source_->currentFrame() : nullptr;
  return f ? f->width() : 0;
}

int Video::videoHeight() const {
  auto f = source_ ? source_->currentFrame() : nullptr;
  return f ? f->height() : 0;
}

void Video::paintFrame(cairo_t* cr, const VideoFrame& frame, double width, double height, bool smoothing) {
  if (width <= 0 || height <= 0 || frame.width() <= 0 || frame.height() <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  // A 640x480 frame in a 320x240 box scales by 0.5 on both axes. The check above keeps the
  // divisors above zero.
  cairo_scale(cr, width / frame.width(), height / frame.height());
  cairo_pattern_t* pattern = frame.pattern();
  cairo_pattern_set_filter(pattern, smoothing ? CAIRO_FILTER_BILINEAR : CAIRO_FILTER_NEAREST);
  // Padding repeats the edge pixels, so bilinear filtering does not blend the border with
  // transparency.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_restore(cr);
}

void Video::renderSelf(cairo_t* cr) const {
  if (auto frame = shown()) paintFrame(cr, *frame, boxWidth_, boxHeight_, smoothing_);
}

Bounds Video::selfBounds() const {
  if (boxWidth_ <= 0 || boxHeight_ <= 0) return {};
  return Bounds{0, 0, double(boxWidth_), double(boxHeight_)};
}

// The right and bottom edges lie outside: in a box 320 wide, 319.9 hits and 320 does not.
bool Video::hitTestSelf(double localX, double localY) const {
  return localX >= 0 && localY >= 0 && localX < boxWidth_ && localY < boxHeight_;
}

}  // namespace brindle::display
