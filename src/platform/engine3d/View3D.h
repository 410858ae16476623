#pragma once

#include <chrono>

#include "platform/display/displaylist/Sprite.h"
#include "platform/display/media/Stage3D.h"
#include "platform/engine3d/BitmapTexture.h"
#include "platform/engine3d/Camera3D.h"
#include "platform/engine3d/RaycastPicker.h"
#include "platform/engine3d/Scene3D.h"

namespace brindle::engine3d {

class DefaultRenderer;
class Mouse3DManager;
class Touch3DManager;

// A display object that shows a scene through a camera. It draws into a GPU layer of the
// stage (a Stage3D, claimed for it alone) at its place on the stage, under the 2D display
// list; the 2D children of the view (a frame counter, say) draw over it. `render` draws one
// frame. Mouse events on the view are picked into the scene and reach the object under the
// pointer as MouseEvent3D. `dispose` frees the view's GPU context and everything in it.
class View3D : public display::Sprite {
  BRINDLE_OBJECT
 public:
  View3D(const Scene3DPtr& scene = nullptr, const Camera3DPtr& camera = nullptr,
         const std::shared_ptr<DefaultRenderer>& renderer = nullptr, bool forceSoftware = false,
         const std::string& profile = "baseline", int contextIndex = -1);
  ~View3D() override;

  const Scene3DPtr& scene() const { return scene_; }
  void setScene(const Scene3DPtr& s) { scene_ = s; }
  const Camera3DPtr& camera() const { return camera_; }
  void setCamera(const Camera3DPtr& c) { camera_ = c; }
  const std::shared_ptr<DefaultRenderer>& renderer() const { return renderer_; }
  void setRenderer(const std::shared_ptr<DefaultRenderer>& r);

  // 0 means the stage's size.
  double viewWidth() const;
  double viewHeight() const;
  void setViewWidth(double w);
  void setViewHeight(double h);
  uint32_t backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(int64_t c) { backgroundColor_ = static_cast<uint32_t>(c) & 0xFFFFFF; }
  double backgroundAlpha = 1;
  int antiAlias() const { return antiAlias_; }
  void setAntiAlias(int samples);
  BitmapTexturePtr background;
  RaycastPickerPtr mousePicker;
  bool forceMouseMove = false;
  bool shareContext = false;
  bool layeredView = false;
  bool rightClickMenuEnabled = true;
  const bool forceSoftware;
  const std::string profile;
  const int contextIndex;

  // Draws one frame of the scene.
  void render();
  // Releases the GPU layer and everything made in it; rendering afterwards is an error. A
  // second call does nothing.
  virtual void dispose();
  bool disposed() const { return disposed_; }

  // A scene point to view pixels (x, y) and its depth (z), and back.
  Vector3D project(const Vector3D& point3d);
  Vector3D unproject(double sX, double sY, double sZ);
  // The scene-space direction through view pixel (sX, sY).
  Vector3D getRay(double sX, double sY, double sZ = 1);

  // The context the view draws with, or null before the first render; its Stage3D.
  const display::Context3DPtr& context() const { return context_; }
  const display::Stage3DPtr& stage3D() const { return stage3D_; }
  int renderedFacesCount() const { return renderedFaces_; }
  void setRenderedFacesCount(int n) { renderedFaces_ = n; }
  Mouse3DManager& mouse3DManager() { return *mouse_; }

  // The mouse reaches the scene through the view's own events.
  bool dispatchEvent(const display::EventPtr& event) override;
  display::Bounds selfBounds() const override;
  bool hitTestSelf(double x, double y) const override;

 private:
  void acquireContext();
  void releaseContext();
  Scene3DPtr scene_;
  Camera3DPtr camera_;
  std::shared_ptr<DefaultRenderer> renderer_;
  std::shared_ptr<Mouse3DManager> mouse_;
  std::shared_ptr<Touch3DManager> touch_;
  double width_ = 0, height_ = 0;
  uint32_t backgroundColor_ = 0;
  int antiAlias_ = 0;
  bool disposed_ = false;
  int renderedFaces_ = 0;
  display::Stage3DPtr stage3D_;
  display::Context3DPtr context_;
};

using View3DPtr = std::shared_ptr<View3D>;

}  // namespace brindle::engine3d
