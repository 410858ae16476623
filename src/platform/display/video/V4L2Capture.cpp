/*
 * Finds Video4Linux2 capture devices and turns their buffers into BGR0 frames. Starting negotiates
 * format, size and rate, maps and queues the buffers, then hands the descriptor to a capture
 * thread. That thread waits for a filled buffer, converts it, reports it and gives the buffer back
 * to the driver. Stopping joins the thread before it releases what the thread reads, and failed
 * starts clean up the same way. The callbacks are read without a lock, so set them before
 * starting.
 */
#include "platform/display/video/V4L2Capture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace brindle::display {

namespace {

// Repeats a call that a signal interrupted, so callers see only real results; errno is still that
// of the last attempt.
int xioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = ioctl(fd, request, arg);
  } while (r == -1 && errno == EINTR);
  return r;
}

AVPixelFormat pixelFormatOf(uint32_t fourcc) {
  switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: return AV_PIX_FMT_YUYV422;
    case V4L2_PIX_FMT_UYVY: return AV_PIX_FMT_UYVY422;
    case V4L2_PIX_FMT_NV12: return AV_PIX_FMT_NV12;
    case V4L2_PIX_FMT_YUV420: return AV_PIX_FMT_YUV420P;
    case V4L2_PIX_FMT_RGB24: return AV_PIX_FMT_RGB24;
    case V4L2_PIX_FMT_BGR24: return AV_PIX_FMT_BGR24;
    case V4L2_PIX_FMT_GREY: return AV_PIX_FMT_GRAY8;
    default: return AV_PIX_FMT_NONE;
  }
}

// Whether the node at `path` captures video.
bool capturesVideo(int fd, std::string& name) {
  v4l2_capability cap{};
  if (xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) return false;
  // When the driver fills in device_caps, those describe this node alone, while capabilities
  // covers the whole device. Using them keeps out sibling nodes that do not capture.
  uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
  // The length is bounded by the field, so a name that fills it without a terminating zero is not
  // read past its end.
  name.assign(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
  return true;
}

}  // namespace

std::vector<V4L2Capture::Device> V4L2Capture::devices(const std::string& directory) {
  std::vector<std::pair<int, std::string>> nodes;
  std::error_code ec;
  // With the error code passed in, a directory that cannot be opened yields no entries, and the
  // list comes back empty.
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    std::string file = entry.path().filename().string();
    if (file.rfind("video", 0) != 0 || file.size() == 5) continue;
    std::string digits = file.substr(5);
    // At most four digits are accepted, so stoi below cannot overflow.
    if (!std::all_of(digits.begin(), digits.end(), ::isdigit) || digits.size() > 4) continue;
    nodes.emplace_back(std::stoi(digits), entry.path().string());
  }
  // Sorting by the parsed number puts video2 before video10, which a sort of the names would not.
  std::sort(nodes.begin(), nodes.end());
  std::vector<Device> out;
  for (const auto& [number, path] : nodes) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) continue;
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    std::string name;
    if (capturesVideo(fd, name)) out.push_back({path, name.empty() ? path : name});
    close(fd);
  }
  return out;
}

V4L2Capture::~V4L2Capture() { stop(); }

bool V4L2Capture::start(const std::string& path, int width, int height, double fps, std::string& error) {
  stop();
  // The reason is built into a string before stop runs, so the calls made there cannot change the
  // errno being reported.
  auto failWith = [&](const std::string& why) {
    error = path + ": " + why;
    stop();
    return false;
  };
  fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return failWith(std::strerror(errno));
  std::string name;
  if (!capturesVideo(fd_, name)) return failWith("not a video capture device");

  // The first format the device offers that we can convert; YUYV and MJPEG are the usual.
  v4l2_fmtdesc desc{};
  desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  uint32_t chosen = 0;
  for (desc.index = 0; xioctl(fd_, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
    if (pixelFormatOf(desc.pixelformat) != AV_PIX_FMT_NONE || desc.pixelformat == V4L2_PIX_FMT_MJPEG) {
      chosen = desc.pixelformat;
      // YUYV ends the search at once; without it, a later usable format replaces an earlier one.
      if (desc.pixelformat == V4L2_PIX_FMT_YUYV) break;
    }
  }
  if (!chosen) return failWith("no picture format that can be shown");
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.width = uint32_t(std::clamp(width, 16, 4096));
  fmt.fmt.pix.height = uint32_t(std::clamp(height, 16, 4096));
  fmt.fmt.pix.pixelformat = chosen;
  fmt.fmt.pix.field = V4L2_FIELD_ANY;
  if (xioctl(fd_, VIDIOC_S_FMT, &fmt) < 0) return failWith(std::string("cannot set the format: ") + std::strerror(errno));
  // The driver may adjust the request, so its answer, not the arguments, sets the layout that run
  // relies on.
  format_ = fmt.fmt.pix.pixelformat;
  width_ = int(fmt.fmt.pix.width);
  height_ = int(fmt.fmt.pix.height);
  bytesPerLine_ = int(fmt.fmt.pix.bytesperline);
  if (width_ <= 0 || height_ <= 0 || width_ > 8192 || height_ > 8192) return failWith("unusable picture size");

  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (fps > 0) {
    // The interval is a fraction of a second, scaled by 1000 to keep fractional rates: 29.97
    // becomes 1000/29970. Reading it back divides the other way, 29970/1000, for 29.97 again.
    parm.parm.capture.timeperframe.numerator = 1000;
    parm.parm.capture.timeperframe.denominator = uint32_t(std::lround(fps * 1000));
    xioctl(fd_, VIDIOC_S_PARM, &parm);  // a device with a fixed rate keeps its own
  }
  fps_ = fps;
  if (xioctl(fd_, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator > 0) {
    fps_ = double(parm.parm.capture.timeperframe.denominator) / parm.parm.capture.timeperframe.numerator;
  }

  v4l2_requestbuffers req{};
  req.count = 4;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (xioctl(fd_, VIDIOC_REQBUFS, &req) < 0 || req.count == 0) return failWith("no capture buffers");
  // The driver may grant another number of buffers than asked for, so the loop follows req.count.
  for (uint32_t i = 0; i < req.count; ++i) {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    b.index = i;
    if (xioctl(fd_, VIDIOC_QUERYBUF, &b) < 0) return failWith("cannot map the capture buffers");
    void* p = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
    if (p == MAP_FAILED) return failWith("cannot map the capture buffers");
    // Recorded before it is queued, so that stop unmaps it if queuing fails.
    buffers_.push_back({p, b.length});
    if (xioctl(fd_, VIDIOC_QBUF, &b) < 0) return failWith("cannot queue the capture buffers");
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0) return failWith(std::string("cannot start: ") + std::strerror(errno));
  // The stop at the top of start left this flag set; it must be cleared before the thread begins
  // or run would leave at once.
  stop_ = false;
  thread_ = std::thread([this] { run(); });
  return true;
}

// Can be called repeatedly and after a start that failed halfway. The thread is joined first
// because it uses the descriptor and the mapped buffers, so this must not be called from the
// capture callbacks, which run on that thread.
void V4L2Capture::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    xioctl(fd_, VIDIOC_STREAMOFF, &type);
  }
  for (auto& b : buffers_) munmap(b.start, b.length);
  buffers_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void V4L2Capture::run() {
  SwsContext* scaler = nullptr;
  AVCodecContext* jpeg = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  if (format_ == V4L2_PIX_FMT_MJPEG) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    jpeg = codec ? avcodec_alloc_context3(codec) : nullptr;
    // Freeing also sets jpeg to null, so the loop needs to test only the pointer.
    if (!jpeg || avcodec_open2(jpeg, codec, nullptr) < 0) avcodec_free_context(&jpeg);
  }
  std::vector<uint8_t> luma, lastLuma;  // a coarse grid of brightness, for the activity
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The timeout of 100 ms bounds how long an idle device can delay noticing stop_.
    int r = poll(&p, 1, 100);
    if (r < 0 && errno != EINTR) {
      if (onError) onError(std::string("capture failed: ") + std::strerror(errno));
      break;
    }
    if (r <= 0) continue;
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_DQBUF, &b) < 0) {
      // The descriptor is non-blocking: no buffer was ready and none was taken, so there is
      // nothing to requeue.
      if (errno == EAGAIN) continue;
      if (onError) onError(std::string("capture failed: ") + std::strerror(errno));
      break;
    }
    const uint8_t* data = b.index < buffers_.size() ? static_cast<const uint8_t*>(buffers_[b.index].start) : nullptr;
    // The byte count the driver reports is capped at the mapped length.
    size_t used = std::min<size_t>(b.bytesused, data ? buffers_[b.index].length : 0);
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    int w = width_, h = height_;
    AVPixelFormat pf = pixelFormatOf(format_);
    bool ok = false;
    if (jpeg && data) {
      packet->data = const_cast<uint8_t*>(data);
      packet->size = int(used);
      if (avcodec_send_packet(jpeg, packet) == 0 && avcodec_receive_frame(jpeg, picture) == 0) {
        for (int i = 0; i < 4; ++i) planes[i] = picture->data[i], strides[i] = picture->linesize[i];
        w = picture->width, h = picture->height, pf = AVPixelFormat(picture->format);
        ok = w > 0 && h > 0 && w <= 8192 && h <= 8192;
      }
    } else if (data && pf != AV_PIX_FMT_NONE) {
      // Plane layout from the line length the device reported; a short buffer is dropped.
      uint8_t* tmp[4] = {};
      int lines[4] = {};
      int size = av_image_fill_arrays(tmp, lines, data, pf, w, h, 1);
      // The computed line lengths assume no padding, but a driver may pad. For YUYV at 640 pixels
      // the tight line is 1280 bytes; a larger reported length replaces it, or the picture would
      // come out slanted.
      if (bytesPerLine_ > 0 && av_pix_fmt_count_planes(pf) == 1) lines[0] = bytesPerLine_;
      if (size > 0 && used >= size_t(size)) {
        for (int i = 0; i < 4; ++i) planes[i] = tmp[i], strides[i] = lines[i];
        ok = true;
      }
    }
    if (ok) {
      // Each picture gets its own frame, so receivers may keep it after the capture buffer is
      // reused.
      auto frame = std::make_shared<VideoFrame>(w, h);
      scaler = sws_getCachedContext(scaler, w, h, pf, w, h, AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t* dst[4] = {frame->data(), nullptr, nullptr, nullptr};
      int dstStride[4] = {frame->stride(), 0, 0, 0};
      if (scaler && sws_scale(scaler, planes, strides, 0, h, dst, dstStride) > 0) {
        luma.assign(32 * 24, 0);
        for (int gy = 0; gy < 24; ++gy) {
          for (int gx = 0; gx < 32; ++gx) {
            uint32_t px = frame->pixel(gx * w / 32, gy * h / 24);
            // The weights sum to 256, so the shift by 8 brings the result back to 0...255: white
            // gives 255, pure green 149.
            luma[gy * 32 + gx] = uint8_t((((px >> 16) & 255) * 77 + ((px >> 8) & 255) * 150 + (px & 255) * 29) >> 8);
          }
        }
        double activity = 0;
        // The first picture has nothing to compare with and reports 0.
        if (lastLuma.size() == luma.size()) {
          double sum = 0;
          for (size_t i = 0; i < luma.size(); ++i) sum += std::abs(int(luma[i]) - int(lastLuma[i]));
          // The mean brightness change per grid point is scaled by 4 and capped: a mean of 10
          // gives 40, and 25 or more gives 100.
          activity = std::min(100.0, sum / double(luma.size()) * 4);
        }
        lastLuma.swap(luma);
        if (onFrame) onFrame(frame, activity);
      }
      if (jpeg) av_frame_unref(picture);
    }
    // Dropped pictures give their buffer back too; otherwise the driver would run out of buffers
    // to fill. This comes after the conversion because the driver may then overwrite the data.
    xioctl(fd_, VIDIOC_QBUF, &b);
  }
  sws_freeContext(scaler);
  avcodec_free_context(&jpeg);
  // The packet only borrowed mapped memory that stop unmaps later, so the pointer is cleared
  // before the packet is freed.
  packet->data = nullptr;
  packet->size = 0;
  av_packet_free(&packet);
  av_frame_free(&picture);
}

}  // namespace brindle::display
