/*
 * Draws video planes straight onto the stage's cairo context, each with a view port, zoom, pan and
 * depth. Attaching stores a shared owner beside a raw source pointer to the same object, so the
 * owner keeps the source alive. Nothing is cached between draws: rendering and the size getters
 * ask the source for its current frame each time. Setters check their input, store plain numbers
 * and invalidate, and the next pass over the stage's list picks the values up.
 */
#include "platform/display/video/StageVideo.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/ClassBuilder.h"
#include "platform/display/displaylist/DisplayObject.h"
#include "platform/display/displaylist/Stage.h"
#include "platform/display/events/StageVideoEvent.h"
#include "platform/display/video/Camera.h"
#include "platform/display/video/NetStream.h"
#include "platform/display/video/Video.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {

namespace {

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

// clang-format off
const ClassInfo& StageVideo::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<StageVideo>("brindle.media.StageVideo")
      .base<EventDispatcher>()
      .method("attachNetStream", [](StageVideo& v, Args a) { v.attachNetStream(arg<std::shared_ptr<NetStream>>(a, 0)); })
      .method("attachCamera", [](StageVideo& v, Args a) { v.attachCamera(arg<std::shared_ptr<Camera>>(a, 0)); })
      .property("viewPort", &StageVideo::viewPort, &StageVideo::setViewPort)
      .property("zoom", &StageVideo::zoom, &StageVideo::setZoom)
      .property("pan", &StageVideo::pan, &StageVideo::setPan)
      .field("depth", &StageVideo::depth)
      .property("videoWidth", &StageVideo::videoWidth)
      .property("videoHeight", &StageVideo::videoHeight)
      .property("colorSpaces", [](StageVideo&) { return Array::make({Value("BT.601"), Value("BT.709")}); })
      .build();
  return info;
}
// clang-format on

StageVideo::StageVideo() = default;

// The old owner must be told first, while owner_ still holds it; the casts give null for a stream
// or for nothing, so only cameras track viewers. A null owner detaches and posts no event.
void StageVideo::attach(std::shared_ptr<Object> owner, VideoSource* source) {
  if (auto camera = std::dynamic_pointer_cast<Camera>(owner_)) camera->detachViewer(this);
  owner_ = std::move(owner);
  source_ = source;
  if (auto camera = std::dynamic_pointer_cast<Camera>(owner_)) camera->attachViewer(this);
  invalidate();
  if (!owner_) return;
  // A weak pointer lets the plane die before the posted work runs; the event is then dropped.
  std::weak_ptr<Object> weak = weak_from_this();
  Lib::post([weak] {
    if (auto self = std::static_pointer_cast<StageVideo>(weak.lock())) {
      self->dispatchEvent(std::make_shared<StageVideoEvent>(StageVideoEvent::RENDER_STATE, false, false,
                                                            StageVideoEvent::RENDER_STATUS_SOFTWARE, "BT.601"));
    }
  });
}

void StageVideo::attachNetStream(const std::shared_ptr<NetStream>& stream) { attach(stream, stream.get()); }

void StageVideo::attachCamera(const std::shared_ptr<Camera>& camera) { attach(camera, camera.get()); }

// The caller gets a fresh Rectangle, so changing it moves nothing until it is passed to
// setViewPort.
RectanglePtr StageVideo::viewPort() const { return std::make_shared<Rectangle>(x_, y_, w_, h_); }

void StageVideo::setViewPort(const RectanglePtr& r) {
  if (!r) throw Error("viewPort must be a Rectangle");
  // NaN and infinities become 0 and negative sizes are raised to 0, which render treats as nothing
  // to draw.
  x_ = finiteOr(r->x, 0), y_ = finiteOr(r->y, 0);
  w_ = std::max(0.0, finiteOr(r->width, 0)), h_ = std::max(0.0, finiteOr(r->height, 0));
  invalidate();
}

PointPtr StageVideo::zoom() const { return std::make_shared<Point>(zoomX_, zoomY_); }

void StageVideo::setZoom(const PointPtr& p) {
  if (!p) throw Error("zoom must be a Point");
  // Written as a negated range check so that NaN, which fails every comparison, is refused too.
  if (!(p->x >= 1 && p->x <= 16 && p->y >= 1 && p->y <= 16)) throw Error("zoom must be within 1...16 on each axis");
  zoomX_ = p->x, zoomY_ = p->y;
  invalidate();
}

PointPtr StageVideo::pan() const { return std::make_shared<Point>(panX_, panY_); }

void StageVideo::setPan(const PointPtr& p) {
  if (!p) throw Error("pan must be a Point");
  if (!(p->x >= -1 && p->x <= 1 && p->y >= -1 && p->y <= 1)) throw Error("pan must be within -1...1 on each axis");
  panX_ = p->x, panY_ = p->y;
  invalidate();
}

int StageVideo::videoWidth() const {
  auto f = source_ ? source_->currentFrame() : nullptr;
  return f ? f->width() : 0;
}

int StageVideo::videoHeight() const {
  auto f = source_ ? source_->currentFrame() : nullptr;
  return f ? f->height() : 0;
}

void StageVideo::render(cairo_t* cr) const {
  auto frame = source_ ? source_->currentFrame() : nullptr;
  if (!frame || w_ <= 0 || h_ <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, x_, y_, w_, h_);
  // The clip is set before the translation, so it stays on the view port while the picture moves
  // beneath it.
  cairo_clip(cr);
  // Zoomed in, the picture grows about the view port's centre and the pan moves over the part
  // that no longer fits.
  double zw = w_ * zoomX_, zh = h_ * zoomY_;
  // With w_ 400 and zoomX_ 2, zw is 800: pan -1 shifts by 0 and shows the left part, 0 shifts by
  // -200 for the middle, 1 by -400 for the right. At zoom 1 nothing overhangs, so pan has no
  // effect.
  cairo_translate(cr, x_ - (zw - w_) * (panX_ + 1) / 2, y_ - (zh - h_) * (panY_ + 1) / 2);
  Video::paintFrame(cr, *frame, zw, zh, true);
  cairo_restore(cr);
}

void StageVideo::releaseAll(const Stage& stage) {
  for (const Value& slot : *stage.stageVideos) {
    auto video = slot.as<StageVideo>();
    if (!video) continue;
    // Null arguments take the detaching path of attach, so no renderState event follows.
    video->attach(nullptr, nullptr);
    video->x_ = video->y_ = video->w_ = video->h_ = 0;
    video->zoomX_ = video->zoomY_ = 1;
    video->panX_ = video->panY_ = 0;
    video->depth = 0;
  }
}

void StageVideo::renderAll(const Stage& stage, cairo_t* cr) {
  std::vector<StageVideo*> videos;
  for (const Value& slot : *stage.stageVideos) {
    if (auto video = slot.as<StageVideo>(); video && video->source_) videos.push_back(video.get());
  }
  // Higher depths are painted later and so cover lower ones; the stable sort keeps list order
  // among equal depths.
  std::stable_sort(videos.begin(), videos.end(), [](auto* a, auto* b) { return a->depth < b->depth; });
  for (auto* v : videos) v->render(cr);
}

}  // namespace brindle::display
