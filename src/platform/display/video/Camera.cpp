/*
 * Finds capture devices, shares one camera object per device path, and carries pictures from the
 * capture callbacks to the main thread. Capture starts when a viewer attaches and stops when the
 * last one leaves; a mode change restarts it. Each capture has a session token that its callbacks
 * hold weakly, so pictures and errors still queued when it stops are dropped. On the main thread
 * `showFrame` stores the picture under `frameMutex_`, updates the measured rate and the motion
 * state, then sends the events.
 */
#include "platform/display/video/Camera.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "core/ClassBuilder.h"
#include "core/Trace.h"
#include "platform/display/events/ActivityEvent.h"
#include "platform/display/events/Event.h"
#include "platform/display/events/StatusEvent.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One camera object per device path, while anything holds it.
std::mutex camerasMutex;
std::map<std::string, std::weak_ptr<Camera>>& cameras() {
  static std::map<std::string, std::weak_ptr<Camera>> all;
  return all;
}

}  // namespace

std::string Camera::deviceDirectory = "/dev";

// clang-format off
const ClassInfo& Camera::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Camera>("brindle.media.Camera")
      .base<EventDispatcher>()
      .staticProperty("isSupported", [] { return Camera::isSupported(); })
      .staticProperty("names", [] { return Camera::names(); })
      .staticMethod("getCamera", [](Args a) { return Camera::getCamera(a.empty() ? Value() : a[0]); })
      .method("setMode", [](Camera& c, Args a) {
        c.setMode(arg<int>(a, 0), arg<int>(a, 1), arg<double>(a, 2), arg<std::optional<bool>>(a, 3).value_or(true));
      })
      .method("setMotionLevel", [](Camera& c, Args a) {
        c.setMotionLevel(arg<int>(a, 0), arg<std::optional<int>>(a, 1).value_or(2000));
      })
      .property("width", &Camera::width)
      .property("height", &Camera::height)
      .property("fps", &Camera::fps)
      .property("currentFPS", &Camera::currentFPS)
      .property("activityLevel", &Camera::activityLevel)
      .property("motionLevel", &Camera::motionLevel)
      .property("motionTimeout", &Camera::motionTimeout)
      .property("index", &Camera::index)
      .property("name", [](Camera& c) { return c.name(); })
      .property("position", &Camera::position)
      .property("muted", &Camera::muted)
      .build();
  return info;
}
// clang-format on

Camera::Camera(int index, std::string name, std::string path)
    : index_(index), name_(std::move(name)), path_(std::move(path)) {}

Camera::~Camera() { stopCapture(); }

bool Camera::isSupported() { return !V4L2Capture::devices(deviceDirectory).empty(); }

ArrayPtr Camera::names() {
  auto out = Array::make();
  for (const auto& d : V4L2Capture::devices(deviceDirectory)) out->push(d.name);
  return out;
}

// A short name made of digits is tried as an index first, then as a device name: with two devices
// "1" picks the second, while "12" can only match a device called "12". The limit of four digits
// keeps `stoi` from overflowing.
std::shared_ptr<Camera> Camera::getCamera(const Value& name) {
  auto devices = V4L2Capture::devices(deviceDirectory);
  int index = -1;
  if (name.isNull()) {
    index = devices.empty() ? -1 : 0;
  } else {
    std::string wanted = name.toString();
    bool digits = !wanted.empty() && wanted.size() < 5 && std::all_of(wanted.begin(), wanted.end(), ::isdigit);
    if (digits && std::stoi(wanted) < int(devices.size())) index = std::stoi(wanted);
    for (size_t i = 0; index < 0 && i < devices.size(); ++i) {
      if (devices[i].name == wanted) index = int(i);
    }
  }
  if (index < 0) return nullptr;
  // Lookup and creation share one lock, so two callers asking for the same path get the same
  // object. The map holds it weakly: once nobody keeps the camera, the next call makes a new one
  // with default settings.
  std::lock_guard lock(camerasMutex);
  auto& slot = cameras()[devices[index].path];
  auto camera = slot.lock();
  if (!camera) {
    camera = std::make_shared<Camera>(index, devices[index].name, devices[index].path);
    slot = camera;
  }
  return camera;
}

void Camera::releaseAll() {
  std::map<std::string, std::weak_ptr<Camera>> all;
  {
    // The map is emptied under the lock but the cameras are stopped after its release, so
    // `camerasMutex` is not held while captures shut down.
    std::lock_guard lock(camerasMutex);
    all.swap(cameras());
  }
  for (auto& [path, weak] : all) {
    if (auto camera = weak.lock()) {
      camera->viewers_.clear();
      camera->stopCapture();
      std::lock_guard frameLock(camera->frameMutex_);
      camera->frame_ = nullptr;
      ++camera->frameNumber_;
    }
  }
  invalidate();
}

// Sizes are clamped, and a rate that is not finite and positive becomes 15: 5000 by 10 at 0 is
// stored as 4096 by 16 at 15. A running capture must restart to take the new mode.
void Camera::setMode(int width, int height, double fps, bool) {
  width_ = std::clamp(width, 16, 4096);
  height_ = std::clamp(height, 16, 4096);
  fps_ = std::isfinite(fps) && fps > 0 ? std::min(fps, 120.0) : 15;
  if (capturing()) {
    stopCapture();
    startCapture();
  }
}

void Camera::setMotionLevel(int level, int timeout) {
  motionLevel_ = std::clamp(level, 0, 100);
  motionTimeout_ = std::max(0, timeout);
}

void Camera::attachViewer(const void* viewer) {
  viewers_.insert(viewer);
  // A failed start leaves `capture_` empty, so the next viewer to attach tries again.
  if (!capturing()) startCapture();
}

void Camera::detachViewer(const void* viewer) {
  viewers_.erase(viewer);
  if (viewers_.empty()) stopCapture();
}

void Camera::startCapture() {
  auto capture = std::make_unique<V4L2Capture>();
  auto session = std::make_shared<uint64_t>(0);
  std::weak_ptr<Object> weak = weak_from_this();
  std::weak_ptr<uint64_t> weakSession = session;
  // Only the newest picture waits for the main thread.
  struct Mailbox {
    std::mutex mutex;
    VideoFramePtr frame;
    double activity = 0;
    bool posted = false;
  };
  auto mailbox = std::make_shared<Mailbox>();
  capture->onFrame = [weak, weakSession, mailbox](const VideoFramePtr& frame, double activity) {
    // Pictures that arrive before the main thread runs share one posted task, which shows the
    // newest picture with the highest activity: 10, 70 and 30 are reported as 70, so a brief
    // movement is not lost.
    std::lock_guard lock(mailbox->mutex);
    mailbox->frame = frame;
    mailbox->activity = std::max(mailbox->activity, activity);
    if (mailbox->posted) return;
    mailbox->posted = true;
    Lib::post([weak, weakSession, mailbox] {
      VideoFramePtr f;
      double activity;
      {
        std::lock_guard lock(mailbox->mutex);
        f = std::move(mailbox->frame);
        activity = mailbox->activity;
        mailbox->activity = 0;
        mailbox->posted = false;
      }
      auto self = std::static_pointer_cast<Camera>(weak.lock());
      if (self && !weakSession.expired() && f) self->showFrame(f, activity);
    });
  };
  capture->onError = [weak, weakSession](const std::string& why) {
    Lib::post([weak, weakSession, why] {
      auto self = std::static_pointer_cast<Camera>(weak.lock());
      if (!self || weakSession.expired()) return;
      BRINDLE_TRACE("Camera", why);
      self->stopCapture();
      self->status("Camera.Unavailable", "error");
    });
  };
  std::string error;
  if (!capture->start(path_, width_, height_, fps_, error)) {
    BRINDLE_TRACE("Camera", error);
    status("Camera.Unavailable", "error");
    return;
  }
  // The size and rate in use come from the capture, not from the request, except that a reported
  // rate of 0 keeps the requested one.
  width_ = capture->width();
  height_ = capture->height();
  if (capture->fps() > 0) fps_ = capture->fps();
  capture_ = std::move(capture);
  session_ = session;
  fpsSince_ = now();
  fpsFrames_ = 0;
  status("Camera.Unmuted", "status");
}

void Camera::stopCapture() {
  // The token goes first, so tasks already posted find their session expired.
  session_.reset();
  if (capture_) capture_->stop();
  capture_.reset();
  currentFPS_ = 0;
}

// Posted without a session check, unlike pictures: the error callback stops the capture before it
// reports, and that report must still arrive.
void Camera::status(const std::string& code, const std::string& level) {
  std::weak_ptr<Object> weak = weak_from_this();
  Lib::post([weak, code, level] {
    if (auto self = std::static_pointer_cast<Camera>(weak.lock())) {
      self->dispatchEvent(std::make_shared<StatusEvent>(StatusEvent::STATUS, false, false, code, level));
    }
  });
}

VideoFramePtr Camera::currentFrame() const {
  std::lock_guard lock(frameMutex_);
  return frame_;
}

void Camera::showFrame(const VideoFramePtr& frame, double activity) {
  {
    std::lock_guard lock(frameMutex_);
    frame_ = frame;
    ++frameNumber_;
  }
  activityLevel_ = activity;
  double t = now();
  ++fpsFrames_;
  // The rate is averaged over at least a second: 30 pictures in 1.2 seconds give 25.
  if (t - fpsSince_ >= 1) {
    currentFPS_ = fpsFrames_ / (t - fpsSince_);
    fpsFrames_ = 0;
    fpsSince_ = t;
  }
  invalidate();
  // Activity begins when the picture moves more than the motion level, and ends once it has
  // stayed below it for the motion timeout.
  if (activity > motionLevel_) {
    lastMotion_ = t;
    if (!active_) {
      active_ = true;
      dispatchEvent(std::make_shared<ActivityEvent>(ActivityEvent::ACTIVITY, false, false, true));
    }
  } else if (active_ && (t - lastMotion_) * 1000 >= motionTimeout_) {
    // The timeout is checked only when a picture arrives: at 2000, the first quiet picture at
    // least 2 seconds after the last motion ends the activity.
    active_ = false;
    dispatchEvent(std::make_shared<ActivityEvent>(ActivityEvent::ACTIVITY, false, false, false));
  }
  dispatchEvent(std::make_shared<Event>("videoFrame"));
}

}  // namespace brindle::display
