/*
 * Binds the view to its class info and carries it from claiming a stage layer to giving it up.
 * Construction touches no GPU state: render calls acquireContext, which settles on a layer and a
 * context, then places the layer and hands over to the renderer. The context is kept between
 * frames and let go in releaseContext, reached from dispose or the destructor. One set of claimed
 * layers, shared by the views, keeps them apart. project, unproject and getRay convert between
 * view pixels and the camera's -1 to 1 range, and dispatchEvent feeds the mouse and touch
 * managers.
 */
#include "platform/engine3d/View3D.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/displaylist/Stage.h"
#include "platform/display/window/Lib.h"
#include "platform/engine3d/ArgOr.h"
#include "platform/engine3d/DefaultRenderer.h"
#include "platform/engine3d/Mouse3DManager.h"
#include "platform/engine3d/Touch3DManager.h"

namespace brindle::engine3d {

namespace {

// The stage layers that views hold, so that no two views draw into one.
std::set<display::Stage3D*>& claimed() {
  // The pointers serve as identity only and keep no layer alive. acquireContext adds them and
  // releaseContext erases them.
  static std::set<display::Stage3D*> layers;
  return layers;
}

}  // namespace

const ClassInfo& View3D::staticClassInfo() {
  using V = View3D;
  static const ClassInfo info = ClassBuilder<V>("brindle.engine3d.View3D")
      .base<display::Sprite>()
      .constructor([](Args a) -> ObjectPtr {
        // The fallbacks repeat the default arguments of the C++ constructor, so the two must
        // change together.
        return std::make_shared<V>(arg<Scene3DPtr>(a, 0), arg<Camera3DPtr>(a, 1),
                                   arg<std::shared_ptr<DefaultRenderer>>(a, 2), argOr(a, 3, false),
                                   argOr<std::string>(a, 4, "baseline"), argOr(a, 5, -1));
      })
      .property("scene", [](V& v) { return v.scene(); }, &V::setScene)
      .property("camera", [](V& v) { return v.camera(); }, &V::setCamera)
      .property("renderer", [](V& v) { return v.renderer(); }, &V::setRenderer)
      .property("width", &V::viewWidth, &V::setViewWidth)
      .property("height", &V::viewHeight, &V::setViewHeight)
      .property("backgroundColor", &V::backgroundColor, &V::setBackgroundColor)
      .field("backgroundAlpha", &V::backgroundAlpha)
      .property("antiAlias", &V::antiAlias, &V::setAntiAlias)
      .field("background", &V::background)
      .property("mousePicker", [](V& v) { return v.mousePicker; },
                [](V& v, const Value& p) {
                  auto picker = Conv<RaycastPickerPtr>::from(p);
                  // A null picker from a script becomes a default one, so this path never leaves
                  // mousePicker null.
                  v.mousePicker = picker ? picker : std::make_shared<RaycastPicker>();
                })
      .field("forceMouseMove", &V::forceMouseMove)
      .field("shareContext", &V::shareContext)
      .field("layeredView", &V::layeredView)
      .field("rightClickMenuEnabled", &V::rightClickMenuEnabled)
      .property("forceSoftware", [](V& v) { return v.forceSoftware; })
      .property("profile", [](V& v) { return v.profile; })
      .property("contextIndex", [](V& v) { return v.contextIndex; })
      .property("renderedFacesCount", &V::renderedFacesCount)
      .property("stage3D", [](V& v) { return v.stage3D(); })
      .property("context3D", [](V& v) { return v.context(); })
      .property("disposed", &V::disposed)
      .property("mouse3DManager", [](V& v) { return v.mouse_; })
      .property("touch3DManager", [](V& v) { return v.touch_; })
      .method("render", &V::render)
      .method("dispose", &V::dispose)
      .method("project", [](V& v, Args a) {
        auto p = arg<std::shared_ptr<Vector3D>>(a, 0);
        if (!p) throw Error("project: a Vector3D expected");
        return std::make_shared<Vector3D>(v.project(*p));
      })
      .method("unproject", [](V& v, Args a) {
        return std::make_shared<Vector3D>(v.unproject(arg<double>(a, 0), arg<double>(a, 1), argOr(a, 2, 1.0)));
      })
      .method("getRay", [](V& v, Args a) {
        return std::make_shared<Vector3D>(v.getRay(arg<double>(a, 0), arg<double>(a, 1), argOr(a, 2, 1.0)));
      })
      .build();
  return info;
}

// Checks the profile and index before anything is built. A null camera or renderer gets a default,
// while a null scene stays null.
View3D::View3D(const Scene3DPtr& scene, const Camera3DPtr& camera,
               const std::shared_ptr<DefaultRenderer>& renderer, bool forceSoftware,
               const std::string& profile, int contextIndex)
    : forceSoftware(forceSoftware), profile(profile), contextIndex(contextIndex), scene_(scene),
      camera_(camera) {
  if (profile != "baseline" && profile != "baselineConstrained" && profile != "baselineExtended" &&
      profile != "standard" && profile != "standardConstrained" && profile != "standardExtended") {
    throw Error("View3D: unknown profile \"" + profile + "\"");
  }
  // -1 asks for the first free layer; 0 and above name a fixed position in stage3Ds.
  if (contextIndex < -1) throw Error("View3D: the context index must be -1 or above");
  if (!camera_) {
    camera_ = std::make_shared<Camera3D>();
    camera_->setZ(-1000);
  }
  setRenderer(renderer);
  mousePicker = std::make_shared<RaycastPicker>();
  mouse_ = std::make_shared<Mouse3DManager>();
  touch_ = std::make_shared<Touch3DManager>();
}

// dispose would not do here: it may call shared_from_this, which fails once no shared_ptr owns the
// view. After dispose this finds no layer and does nothing.
View3D::~View3D() { releaseContext(); }

void View3D::setRenderer(const std::shared_ptr<DefaultRenderer>& r) {
  // renderer_ is never null after this, which render and dispose rely on.
  renderer_ = r ? r : std::make_shared<DefaultRenderer>();
}

// Falls back from the set width to the view's own stage, then to the library's stage, and to 0
// when there is neither.
double View3D::viewWidth() const {
  if (width_ > 0) return width_;
  auto s = stage() ? stage() : display::Lib::stage();
  return s ? s->stageWidth : 0;
}

// Resolved apart from the width, so a view can fix one side and follow the stage on the other.
double View3D::viewHeight() const {
  if (height_ > 0) return height_;
  auto s = stage() ? stage() : display::Lib::stage();
  return s ? s->stageHeight : 0;
}

void View3D::setViewWidth(double w) {
  // NaN would pass the test for a negative size, so finiteness is checked as well.
  if (!std::isfinite(w) || w < 0) throw Error("width: a finite size from 0 expected");
  // Whole pixels only: 640.9 becomes 640, and 0.5 becomes 0, which means the stage's size.
  width_ = std::floor(w);
  display::invalidate();
}

void View3D::setViewHeight(double h) {
  if (!std::isfinite(h) || h < 0) throw Error("height: a finite size from 0 expected");
  height_ = std::floor(h);
  display::invalidate();
}

void View3D::setAntiAlias(int samples) {
  if (samples != 0 && samples != 2 && samples != 4 && samples != 8 && samples != 16) {
    throw Error("antiAlias: 0, 2, 4, 8 or 16 samples expected");
  }
  antiAlias_ = samples;
}

display::Bounds View3D::selfBounds() const {
  display::Bounds b;
  b.add(0, 0);
  b.add(viewWidth(), viewHeight());
  return b;
}

// The whole rectangle counts as hit, whatever the scene shows there. The far edges are outside: at
// width 640, x = 639.5 hits and 640 misses.
bool View3D::hitTestSelf(double x, double y) const {
  return x >= 0 && y >= 0 && x < viewWidth() && y < viewHeight();
}

// Returns at once while the context is alive. Otherwise it picks a layer and makes a context, and
// stores them only after the last check, so a throw leaves the members and the claims as they
// were.
void View3D::acquireContext() {
  if (context_ && !context_->disposed) return;
  auto s = display::Lib::stage();
  const ArrayPtr& layers = s->stage3Ds;
  display::Stage3DPtr layer;
  // A fixed index fills the list up to itself: index 2 with one layer present adds two more.
  if (contextIndex >= 0) {
    while (static_cast<int>(layers->size()) <= contextIndex) layers->push(Value(std::make_shared<display::Stage3D>()));
    layer = layers->at(contextIndex).as<display::Stage3D>();
    if (!layer) throw Error("View3D: stage3Ds holds no Stage3D at index " + std::to_string(contextIndex));
    // The view's own layer passes, so a lost context can be made again in place; shareContext lets
    // several views use one layer.
    if (claimed().count(layer.get()) && layer != stage3D_ && !shareContext) {
      throw Error("View3D: the Stage3D at index " + std::to_string(contextIndex) + " is used by another view");
    }
  } else {
    for (const Value& v : *layers) {
      auto candidate = v.as<display::Stage3D>();
      if (candidate && (candidate == stage3D_ || !claimed().count(candidate.get()))) {
        layer = candidate;
        break;
      }
    }
    if (!layer) {
      layer = std::make_shared<display::Stage3D>();
      layers->push(Value(layer));
    }
  }
  // A live context already on the layer is reused, and the profile then has no effect.
  if (!layer->context3D || layer->context3D->disposed) layer->requestContext3D("auto", profile);
  if (!layer->context3D || !layer->context3D->hasGL()) {
    throw Error("View3D: no OpenGL context could be made, so the scene cannot be drawn");
  }
  stage3D_ = layer;
  claimed().insert(layer.get());
  context_ = layer->context3D;
}

void View3D::releaseContext() {
  if (!stage3D_) return;
  // The claim goes first, while stage3D_ still gives the key to erase.
  claimed().erase(stage3D_.get());
  // The context is disposed only if the layer still holds the very one this view drew with, and is
  // left alone under shareContext.
  if (context_ && stage3D_->context3D == context_ && !shareContext) {
    context_->dispose();
    stage3D_->context3D = nullptr;
  }
  context_ = nullptr;
  stage3D_ = nullptr;
}

void View3D::render() {
  // Without this check a disposed view would claim a layer again.
  if (disposed_) throw Error("View3D has been disposed");
  acquireContext();
  // The layer follows the view on the stage.
  display::Matrix m = concatenatedMatrix();
  // Only the translation of the view's matrix is passed on to the layer.
  stage3D_->x = m.tx;
  stage3D_->y = m.ty;
  stage3D_->visible = visible();
  // The 2D list is left as it is: the stage composes again because the layer presented, and
  // a 2D frame that did not change is neither redrawn nor uploaded.
  renderer_->render(*this, *context_);
}

void View3D::dispose() {
  if (disposed_) return;
  // Set before the teardown, so a call that comes back in while it runs returns at once.
  disposed_ = true;
  releaseContext();
  renderer_->dispose();
  // A disposed view draws nothing and takes no input: it leaves the display list.
  if (auto p = parent()) p->removeChild(std::static_pointer_cast<display::DisplayObject>(shared_from_this()));
}

// Maps the camera's -1 to 1 range, y up, to pixels, y down. In a 640 by 480 view (0, 0) lands on
// (320, 240) and (-1, 1) on (0, 0); z passes through.
Vector3D View3D::project(const Vector3D& point3d) {
  Vector3D v = camera_->project(point3d);
  double w = viewWidth(), h = viewHeight();
  return Vector3D((v.x + 1) * w / 2, (1 - v.y) * h / 2, v.z);
}

Vector3D View3D::unproject(double sX, double sY, double sZ) {
  double w = viewWidth(), h = viewHeight();
  // An empty view would divide by zero below, so the camera's own position stands in.
  if (w <= 0 || h <= 0) return camera_->scenePosition();
  return camera_->unproject(sX / w * 2 - 1, 1 - sY / h * 2, sZ);
}

// Uses the pixel mapping of unproject; an empty view gives the camera's forward direction.
Vector3D View3D::getRay(double sX, double sY, double sZ) {
  double w = viewWidth(), h = viewHeight();
  if (w <= 0 || h <= 0) return camera_->forwardVector();
  return camera_->getRay(sX / w * 2 - 1, 1 - sY / h * 2, sZ);
}

// The scene's managers see the event before the Sprite's own dispatch. A disposed view skips them
// but still dispatches as a Sprite.
bool View3D::dispatchEvent(const display::EventPtr& event) {
  if (!disposed_ && event) {
    mouse_->handle(*this, *event);
    touch_->handle(*this, *event);
  }
  return Sprite::dispatchEvent(event);
}

}  // namespace brindle::engine3d
