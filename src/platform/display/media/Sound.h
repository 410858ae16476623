#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/events/EventDispatcher.h"
#include "platform/display/media/ByteArray.h"
#include "platform/display/media/ID3Info.h"
#include "platform/display/media/SoundChannel.h"
#include "platform/display/media/SoundTransform.h"

namespace brindle::display {

struct SoundLoadResult;
class HttpFetch;

// A sound: WAV, Ogg Vorbis, MP3 or FLAC (also AIFF, VOC and Opus), from a file or an http or
// https URL, decoded whole into memory and played by any number of channels at once.
//
// `load` reads and decodes on a thread of its own; the events come on the main thread between
// frames: "open", "progress", "id3" (when the file has tags), "complete", or "ioError" naming
// the file and the reason (a missing, unreadable, truncated or corrupt file, an unknown format).
// `loadCompressedDataFromByteArray` and `loadPCMFromByteArray` work at the call and raise such
// errors there. A channel played while the sound still loads starts once it has loaded.
class Sound : public EventDispatcher {
  BRINDLE_OBJECT
 public:
  // Scripts construct it with (request, loader context, flag asking to stream as music, engine
  // name): a request (a URL request or a URL) starts a load; the other three are accepted and
  // change nothing: every sound is decoded whole, by the same engine.
  Sound() = default;
  ~Sound() override;

  void load(const Value& request);
  void loadCompressedDataFromByteArray(const ByteArray& bytes, size_t bytesLength);
  // Raw samples at the byte array's position: `samples` frames of "float" (32-bit) or "short"
  // (16-bit) samples in the array's byte order, stereo or mono, at `sampleRate`.
  void loadPCMFromByteArray(const ByteArray& bytes, size_t samples, const std::string& format,
                            bool stereo, double sampleRate);
  // Plays from `startTime` (milliseconds), `loops` times in all (0 plays once).
  SoundChannelPtr play(double startTime, int loops, const SoundTransformPtr& transform);
  // Writes up to `length` frames, from frame `startPosition` (-1: where the last extract
  // ended), as 32-bit float stereo pairs into `target`; the frames written.
  double extract(ByteArray& target, double length, double startPosition);
  // Stops the load in progress and every channel of the sound, and lets its data go. A second
  // call does nothing.
  void close();

  double length() const;  // milliseconds
  uint64_t bytesLoaded() const { return bytesLoaded_; }
  uint64_t bytesTotal() const { return bytesTotal_; }
  const ID3InfoPtr& id3() const { return id3_; }
  const std::string& url() const { return url_; }
  bool isBuffering() const { return false; }
  bool closed() const { return closed_; }

 private:
  // Takes decoded data: the pending channels start. Main thread.
  void loaded(PcmData pcm);
  void fail(const std::string& message, int errorID);
  void checkOpen() const;
  void loadRemote(const std::string& url, const Value& request);
  // Decodes `bytes` on a thread of its own and takes the result in a later frame.
  void decodeLater(const std::string& url, uint64_t id, std::vector<uint8_t> bytes);
  void finish(const std::string& url, uint64_t id, SoundLoadResult& result);
  void dispatchLater(const std::shared_ptr<Event>& event);
  PcmData pcm_;
  ID3InfoPtr id3_ = std::make_shared<ID3Info>();
  std::string url_;
  uint64_t bytesLoaded_ = 0, bytesTotal_ = 0;
  uint64_t loadId_ = 0;
  bool loading_ = false;
  bool closed_ = false;
  size_t extractAt_ = 0;
  struct Pending {
    SoundChannelPtr channel;
    double startTime;
    int loops;
  };
  std::vector<Pending> pending_;
  std::vector<std::weak_ptr<SoundChannel>> channels_;
  std::shared_ptr<HttpFetch> fetch_;
};

using SoundPtr = std::shared_ptr<Sound>;

}  // namespace brindle::display
