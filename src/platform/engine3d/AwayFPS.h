#pragma once

#include <chrono>

#include "platform/display/displaylist/Sprite.h"
#include "platform/display/text/TextField.h"

namespace brindle::engine3d {

class View3D;

// A small panel that shows the frame rate, the frame time and, with a view, the number of
// triangles it drew in its last frame. It updates twice a second; add it over the view.
class AwayFPS : public display::Sprite {
  BRINDLE_OBJECT
 public:
  AwayFPS(const std::shared_ptr<View3D>& view = nullptr, double xOffset = 0, double yOffset = 0,
          int64_t color = 0xFFFFFF, double scale = 1);
  // Counts one frame; runs on every "enterFrame".
  void tick();
  // What the panel shows ("FPS: -" until its first update).
  const std::string& text() const;
  // Stops counting, takes the panel off the display list and lets go of the view; the panel
  // stays usable as an empty sprite. A second call does nothing.
  void dispose();
  bool disposed() const { return disposed_; }
  double fps() const { return fps_; }
  double averageFrameTime() const { return frameMs_; }

 protected:
  void setStage(const std::shared_ptr<display::Stage>& stage) override;

 private:
  std::weak_ptr<View3D> view_;
  std::shared_ptr<display::TextField> label_;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
  int frames_ = 0;
  double fps_ = 0, frameMs_ = 0;
  FunctionPtr listener_;
  bool listening_ = false;
  bool disposed_ = false;
};

}  // namespace brindle::engine3d
