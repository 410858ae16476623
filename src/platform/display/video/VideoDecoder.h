#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/video/VideoFrame.h"
#include "platform/display/audio/AudioStream.h"

namespace brindle::display {

// Plays one media file or http URL with FFmpeg on a thread of its own: it demuxes, decodes,
// converts pictures to drawable frames and the sound to the mixer's format, and hands each
// frame on when its time has come on the stream's clock. The clock starts once the first
// picture is ready, stops while paused and jumps on a seek. Nothing here runs on the main
// thread: the owner receives the events on the decoder thread and posts them on.
class VideoDecoder {
 public:
  struct Metadata {
    double duration = 0;  // seconds; 0 when unknown
    int width = 0, height = 0;
    double framerate = 0;
    std::string videoCodec, audioCodec;
    int audioSampleRate = 0, audioChannels = 0;
    std::vector<std::pair<std::string, std::string>> tags;  // the container's own metadata
  };
  struct Events {
    std::function<void(const Metadata&)> opened;
    // (status code, description): the stream cannot play on.
    std::function<void(const std::string&, const std::string&)> failed;
    std::function<void()> started;  // the first picture (or sound) is ready and the clock runs
    std::function<void(const VideoFramePtr&)> frame;
    std::function<void(double)> seeked;  // the picture at the new time is out
    std::function<void()> ended;         // everything was shown and heard
  };

  // `location` is a file path or an http(s) URL; `sound` receives the audio at the mixer's rate
  // (none: no sound). It is kept paused while the clock stands.
  VideoDecoder(std::string location, Events events, AudioStreamPtr sound);
  // Stops the thread, breaking off any read in progress, and waits for it.
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  void pause();
  void resume();
  // A new position in seconds; the stream shows the picture at that time.
  void seek(double seconds);
  // The stream's clock in seconds.
  double time() const;
  bool paused() const;

  // Pictures decoded ahead of their time at most.
  static constexpr size_t MAX_QUEUED_FRAMES = 8;
  // The largest picture accepted, in either direction.
  static constexpr int MAX_SIZE = 8192;

 private:
  using Clock = std::chrono::steady_clock;
  struct Media;

  void run();
  bool stopping() const;
  double clockAt(Clock::time_point now) const;  // with mutex_ held

  std::string location_;
  Events events_;
  AudioStreamPtr sound_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool paused_ = false;
  bool running_ = false;     // the clock runs (started and not paused)
  double base_ = 0;          // clock reading at `since_`
  Clock::time_point since_;  // when the clock last started
  double seekTo_ = -1;       // a seek asked for and not yet done
  double duration_ = 0;
  std::thread thread_;
};

}  // namespace brindle::display
