#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/events/EventDispatcher.h"
#include "platform/display/video/NetConnection.h"
#include "platform/display/video/VideoDecoder.h"
#include "platform/display/video/VideoSource.h"

namespace brindle::display {

// Plays a video file or an http URL through a connected NetConnection. Decoding runs on a
// thread of the stream's own (VideoDecoder); pictures, "netStatus" events and the client's
// `onMetaData` reach the main thread between frames. A stream that is closed, dropped or
// replaced stops its thread at once.
class NetStream : public EventDispatcher, public VideoSource {
  BRINDLE_OBJECT
 public:
  explicit NetStream(NetConnectionPtr connection);
  ~NetStream() override;

  // Starts playing `name`: a path (beside the application, or absolute), a "file:" URL or an
  // http(s) URL, as a string or a URLRequest.
  void play(const Value& name);
  void pause();
  void resume();
  void togglePause();
  void seek(double seconds);
  void close();
  // The playhead in seconds.
  double time() const;
  double bufferTime = 0.1;
  double bytesLoaded() const { return double(bytesLoaded_); }
  double bytesTotal() const { return double(bytesTotal_); }
  double currentFPS() const { return currentFPS_; }
  // The object whose `onMetaData` hears the stream's metadata (a record or a host object).
  Value client;
  // The sound's volume (0...1) and pan (-1...1).
  double volume() const { return volume_; }
  void setVolume(double v);
  const Value& soundTransform() const { return soundTransform_; }
  void setSoundTransform(const Value& transform);

  VideoFramePtr currentFrame() const override;
  uint64_t frameNumber() const override { return frameNumber_; }
  // The sound of the playing stream in the mixer, if it has one.
  AudioStreamPtr sound() const { return sound_; }

  // Closes every stream still open: the end of the script world.
  static void closeAll();

 private:
  void status(const std::string& code, const std::string& level, const std::string& description = "",
              const Value& extra = Value());
  // Runs `work` on the main thread if this stream still plays what it played when posted.
  void postIfCurrent(std::function<void(NetStream&)> work);
  void onMetaData(const VideoDecoder::Metadata& meta);
  void showFrame(const VideoFramePtr& frame);

  NetConnectionPtr connection_;
  std::unique_ptr<VideoDecoder> decoder_;
  AudioStreamPtr sound_;
  void applySoundTransform();
  uint64_t generation_ = 0;  // counts plays and closes, so that news of an old one is dropped
  std::string url_;
  mutable std::mutex frameMutex_;  // the picture is set between frames and may be read anywhere
  VideoFramePtr frame_;
  uint64_t frameNumber_ = 0;
  int64_t bytesLoaded_ = 0, bytesTotal_ = 0;
  double currentFPS_ = 0;
  double fpsSince_ = 0;
  int fpsFrames_ = 0;
  bool atEnd_ = false;
  double volume_ = 1;
  Value soundTransform_;
};

using NetStreamPtr = std::shared_ptr<NetStream>;

}  // namespace brindle::display
