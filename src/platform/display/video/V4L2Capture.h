#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/video/VideoFrame.h"

namespace brindle::display {

// One Video4Linux2 capture device: lists what is there, and captures pictures on a thread of
// its own through memory-mapped buffers, converting each (YUYV, UYVY, NV12, YUV 4:2:0, RGB,
// grey or MJPEG) to a drawable frame.
class V4L2Capture {
 public:
  struct Device {
    std::string path;  // /dev/videoN
    std::string name;  // the card's name
  };
  // The capture devices under `directory` (/dev), in the order of their numbers.
  static std::vector<Device> devices(const std::string& directory = "/dev");

  // Opens and starts capturing; false with `error` set when the device refuses. The size and
  // rate are asked for and the device answers with what it can (`width`, `height`, `fps`).
  bool start(const std::string& path, int width, int height, double fps, std::string& error);
  void stop();
  ~V4L2Capture();

  int width() const { return width_; }
  int height() const { return height_; }
  double fps() const { return fps_; }

  // Called on the capture thread with every picture and its activity (0...100: how much it
  // differs from the one before).
  std::function<void(const VideoFramePtr&, double)> onFrame;
  // Called on the capture thread when the device fails while capturing.
  std::function<void(const std::string&)> onError;

 private:
  void run();
  struct Buffer {
    void* start = nullptr;
    size_t length = 0;
  };
  int fd_ = -1;
  uint32_t format_ = 0;
  int width_ = 0, height_ = 0, bytesPerLine_ = 0;
  double fps_ = 0;
  std::vector<Buffer> buffers_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace brindle::display
