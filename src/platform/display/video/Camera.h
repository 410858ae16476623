#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "core/Array.h"
#include "platform/display/events/EventDispatcher.h"
#include "platform/display/video/V4L2Capture.h"
#include "platform/display/video/VideoSource.h"

namespace brindle::display {

// A Video4Linux2 capture device. `getCamera` hands out one object per device; it captures
// while a Video or StageVideo shows it, at the mode last asked for with `setMode`. Pictures
// and the "activity", "status" and "videoFrame" events reach the main thread between frames.
class Camera : public EventDispatcher, public VideoSource {
  BRINDLE_OBJECT
 public:
  Camera(int index, std::string name, std::string path);
  ~Camera() override;

  // Whether the machine has a capture device; their names, by index.
  static bool isSupported();
  static ArrayPtr names();
  // The camera named by its index ("0", "1", ...) or its name; the first with null. Null when
  // there is no such device.
  static std::shared_ptr<Camera> getCamera(const Value& name);
  // Stops every camera: the end of the script world.
  static void releaseAll();
  // Where the devices are looked for ("/dev"; tests point it elsewhere).
  static std::string deviceDirectory;

  void setMode(int width, int height, double fps, bool favorArea = true);
  void setMotionLevel(int level, int timeout = 2000);
  int width() const { return width_; }
  int height() const { return height_; }
  double fps() const { return fps_; }
  double currentFPS() const { return currentFPS_; }
  double activityLevel() const { return activityLevel_; }
  int motionLevel() const { return motionLevel_; }
  int motionTimeout() const { return motionTimeout_; }
  int index() const { return index_; }
  const std::string& name() const { return name_; }
  std::string position() const { return "unknown"; }
  bool muted() const { return false; }
  // The device is capturing.
  bool capturing() const { return capture_ != nullptr; }

  VideoFramePtr currentFrame() const override;
  uint64_t frameNumber() const override { return frameNumber_; }

  // A Video or StageVideo began or stopped showing this camera.
  void attachViewer(const void* viewer);
  void detachViewer(const void* viewer);

 private:
  void startCapture();
  void stopCapture();
  void status(const std::string& code, const std::string& level);
  void showFrame(const VideoFramePtr& frame, double activity);

  int index_;
  std::string name_, path_;
  int width_ = 160, height_ = 120;
  double fps_ = 15;
  double currentFPS_ = 0, activityLevel_ = -1;
  int motionLevel_ = 50, motionTimeout_ = 2000;
  bool active_ = false;            // activity above the motion level
  double lastMotion_ = 0;          // when it last was, in seconds
  double fpsSince_ = 0;
  int fpsFrames_ = 0;
  std::set<const void*> viewers_;
  std::unique_ptr<V4L2Capture> capture_;
  std::shared_ptr<uint64_t> session_;  // one per capture, so that news of an old one is dropped
  mutable std::mutex frameMutex_;  // the picture is set between frames and may be read anywhere
  VideoFramePtr frame_;
  uint64_t frameNumber_ = 0;
};

using CameraPtr = std::shared_ptr<Camera>;

}  // namespace brindle::display
