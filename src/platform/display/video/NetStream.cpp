/*
 * Plays a file or http URL by joining a decoder, a mixer stream and the main thread. `play` closes
 * the previous clip, resolves the name to a location, sets up the sound and builds a decoder whose
 * callbacks post their work to the main thread. That work carries the generation it was made for,
 * and `close` raises the number, so leftovers of an old clip are dropped. Pictures pass through a
 * one-place mailbox to `showFrame`, which stores them under `frameMutex_`. The stream needs a
 * connected NetConnection whenever `play` is called.
 */
#include "platform/display/video/NetStream.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Trace.h"
#include "platform/display/audio/AudioMixer.h"
#include "platform/display/events/IOErrorEvent.h"
#include "platform/display/events/NetStatusEvent.h"
#include "platform/display/window/Assets.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {

namespace {

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
// Streams that have been played, held weakly so the list does not keep them alive; `closeAll`
// finds them here. Use it only with `registryMutex` held.
std::vector<std::weak_ptr<Object>>& registry() {
  static std::vector<std::weak_ptr<Object>> streams;
  return streams;
}

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Turns "a%20b" into "a b"; a percent sign without two hex digits after it, as in "100%", is kept
// as it stands.
std::string percentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// What FFmpeg is asked to open for `name`, or an error text. A path always goes through FFmpeg's
// file protocol, so that a colon in a file name is never read as a protocol of its own.
std::string locationOf(const std::string& name, std::string& error) {
  size_t colon = name.find(':');
  // A scheme needs at least two characters, so the single letter in "C:/a.mp4" is read as part of
  // a path.
  bool hasScheme = colon != std::string::npos && colon > 1 && std::isalpha(static_cast<unsigned char>(name[0]));
  for (size_t i = 0; hasScheme && i < colon; ++i) {
    char c = name[i];
    hasScheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  }
  std::string path = name;
  if (hasScheme) {
    std::string scheme = name.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "http" || scheme == "https") return name;
    if (scheme != "file") {
      error = "unsupported protocol \"" + scheme + "\"";
      return "";
    }
    std::string rest = name.substr(colon + 1);
    if (rest.starts_with("//")) {
      size_t slash = rest.find('/', 2);
      std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
      if (!host.empty() && host != "localhost") {
        error = "files on other hosts cannot be opened";
        return "";
      }
      rest = slash == std::string::npos ? "/" : rest.substr(slash);
    }
    // Only file URLs are decoded; in a plain path a percent sign may belong to the file name.
    path = percentDecoded(rest);
  }
  std::filesystem::path p(path);
  // Relative names count from the application directory, not from the working directory of the
  // process.
  if (p.is_relative()) p = std::filesystem::path(Assets::applicationDirectory()) / p;
  return "file:" + p.lexically_normal().string();
}

}  // namespace


// Pictures wait here for the main thread; only the newest is kept, so a main thread that is
// held up never piles up pictures.
struct FrameMailbox {
  std::mutex mutex;
  VideoFramePtr frame;
  bool posted = false;
};

// clang-format off
const ClassInfo& NetStream::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<NetStream>("brindle.net.NetStream")
      .base<EventDispatcher>()
      .constructor([](Args a) -> ObjectPtr {
        auto connection = arg<NetConnectionPtr>(a, 0);
        // Refused here because `play` uses `connection_` without checking it for null.
        if (!connection) throw Error("NetStream needs a NetConnection");
        return std::make_shared<NetStream>(connection);
      })
      .method("play", [](NetStream& s, Args a) { s.play(a.empty() ? Value() : a[0]); })
      .method("pause", &NetStream::pause)
      .method("resume", &NetStream::resume)
      .method("togglePause", &NetStream::togglePause)
      .method("seek", &NetStream::seek)
      .method("close", &NetStream::close)
      .property("time", &NetStream::time)
      .field("bufferTime", &NetStream::bufferTime)
      .property("bufferLength", [](NetStream& s) { return s.bufferTime; })
      .property("bytesLoaded", &NetStream::bytesLoaded)
      .property("bytesTotal", &NetStream::bytesTotal)
      .property("currentFPS", &NetStream::currentFPS)
      .field("client", &NetStream::client)
      .property("soundTransform", [](NetStream& s) { return s.soundTransform(); },
                [](NetStream& s, const Value& v) { s.setSoundTransform(v); })
      .build();
  return info;
}
// clang-format on

NetStream::NetStream(NetConnectionPtr connection) : connection_(std::move(connection)) {}

NetStream::~NetStream() {
  // The decoder shares the sound stream, so it goes before the stream leaves the mixer.
  decoder_.reset();
  if (sound_) AudioMixer::remove(sound_);
}

void NetStream::play(const Value& what) {
  if (!connection_->connected()) throw Error("NetStream.play: the NetConnection is not connected");
  // A URLRequest stands for its URL.
  Value name = what.as<Object>() ? getMember(what, "url") : what;
  if (name.isNull() || name.toString().empty()) throw Error("NetStream.play: a file or URL is expected");
  // Ends the previous clip and raises `generation_`, so the number captured below belongs to this
  // clip alone. The checks above come first: a call that throws leaves the old clip playing.
  close();
  {
    std::lock_guard lock(registryMutex());
    auto& list = registry();
    std::erase_if(list, [](const auto& w) { return w.expired(); });
    list.push_back(weak_from_this());
  }
  url_ = name.toString();
  std::string error;
  std::string location = locationOf(url_, error);
  if (location.empty()) {
    status("NetStream.Play.Failed", "error", url_ + ": " + error);
    return;
  }
  // The sound goes to the mixer; where no audio output opens at all, the pictures play alone.
  sound_ = std::make_shared<AudioStream>(AudioMixer::RATE);
  // Pause and gains are set before the mixer gets the stream, so it is never mixed with default
  // settings.
  sound_->setPaused(true);
  applySoundTransform();
  try {
    AudioMixer::add(sound_);
  } catch (const std::exception& e) {
    BRINDLE_TRACE("brindle.net.NetStream", std::string("No sound: ") + e.what());
    sound_ = nullptr;
  }

  uint64_t gen = generation_;
  std::weak_ptr<Object> weak = weak_from_this();
  auto mailbox = std::make_shared<FrameMailbox>();
  // Wraps work for the main thread. If the clip is closed before a task runs, the generations
  // differ and the task does nothing; the weak pointer lets the stream be destroyed while tasks
  // are still queued.
  auto post = [weak, gen](std::function<void(NetStream&)> work) {
    Lib::post([weak, gen, work = std::move(work)] {
      auto self = std::static_pointer_cast<NetStream>(weak.lock());
      if (self && self->generation_ == gen) work(*self);
    });
  };
  std::string shown = url_;
  VideoDecoder::Events events;
  events.opened = [post, location](const VideoDecoder::Metadata& meta) {
    std::error_code ec;
    int64_t size = 0;
    // Cuts off the prefix that `locationOf` added to get the plain path; the error code keeps a
    // failed lookup from throwing. For an http location both byte counts stay 0.
    if (location.rfind("file:", 0) == 0) size = int64_t(std::filesystem::file_size(location.substr(5), ec));
    post([meta, size](NetStream& s) {
      s.bytesLoaded_ = s.bytesTotal_ = size;
      s.status("NetStream.Play.Start", "status");
      s.onMetaData(meta);
    });
  };
  events.failed = [post](const std::string& code, const std::string& description) {
    post([code, description](NetStream& s) {
      s.status(code, "error", description);
      s.dispatchEvent(std::make_shared<IOErrorEvent>(IOErrorEvent::IO_ERROR, false, false, description));
    });
  };
  events.started = [post] { post([](NetStream& s) { s.status("NetStream.Buffer.Full", "status"); }); };
  events.frame = [post, mailbox](const VideoFramePtr& frame) {
    // While a task is pending, a new picture only replaces the waiting one. A task dropped for its
    // generation leaves `posted` set, which cannot block the next clip, as each play makes its own
    // mailbox.
    std::lock_guard lock(mailbox->mutex);
    mailbox->frame = frame;
    if (mailbox->posted) return;
    mailbox->posted = true;
    post([mailbox](NetStream& s) {
      VideoFramePtr next;
      {
        std::lock_guard lock(mailbox->mutex);
        next = std::move(mailbox->frame);
        mailbox->posted = false;
      }
      if (next) s.showFrame(next);
    });
  };
  events.seeked = [post](double at) {
    post([at](NetStream& s) {
      s.atEnd_ = false;
      s.status("NetStream.Seek.Notify", "status", "", Value(at));
    });
  };
  events.ended = [post] {
    post([](NetStream& s) {
      s.atEnd_ = true;
      s.status("NetStream.Play.Stop", "status");
      s.status("NetStream.Buffer.Empty", "status");
    });
  };
  atEnd_ = false;
  fpsSince_ = seconds();
  fpsFrames_ = 0;
  // Built last, so the callbacks, the sound and the rate counters are in place before the decoder
  // can report anything.
  decoder_ = std::make_unique<VideoDecoder>(location, std::move(events), sound_);
}

// Only a real change is reported: without a decoder, or when already paused, nothing happens.
// `resume` mirrors this.
void NetStream::pause() {
  if (!decoder_ || decoder_->paused()) return;
  decoder_->pause();
  status("NetStream.Pause.Notify", "status");
}

void NetStream::resume() {
  if (!decoder_ || !decoder_->paused()) return;
  decoder_->resume();
  status("NetStream.Unpause.Notify", "status");
}

void NetStream::togglePause() {
  if (decoder_ && decoder_->paused()) {
    resume();
  } else {
    pause();
  }
}

// Success is not reported here: "NetStream.Seek.Notify" follows from the `seeked` callback, with
// its time in "details". Infinity and NaN are refused before they reach the decoder.
void NetStream::seek(double seconds) {
  if (!decoder_) return;
  if (!std::isfinite(seconds)) {
    status("NetStream.Seek.InvalidTime", "error", url_ + ": cannot seek to " + std::to_string(seconds));
    return;
  }
  decoder_->seek(seconds);
}

void NetStream::close() {
  // Raised first, so tasks already posted for this clip do nothing. Closing sends no status event,
  // and it also works on a stream that never played.
  ++generation_;
  decoder_.reset();
  if (sound_) AudioMixer::remove(sound_);
  sound_.reset();
  {
    std::lock_guard lock(frameMutex_);
    frame_ = nullptr;
    ++frameNumber_;
  }
  bytesLoaded_ = bytesTotal_ = 0;
  currentFPS_ = 0;
  invalidate();
}

double NetStream::time() const { return decoder_ ? decoder_->time() : 0; }

void NetStream::setVolume(double v) {
  // Values are clamped to 0 through 1, so 1.5 becomes 1; NaN and infinity mean full volume.
  volume_ = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0;
  applySoundTransform();
}

void NetStream::setSoundTransform(const Value& transform) {
  soundTransform_ = transform;
  // A new transform replaces a volume set through `setVolume`; null goes back to full volume with
  // neutral pan and gains.
  volume_ = 1;
  if (!transform.isNull()) {
    double v = getMember(transform, "volume").toFloat();
    volume_ = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0;
  }
  applySoundTransform();
}

// The volume, pan and channel gains of the sound transform (any object with those members);
// without one the sound plays as it is.
void NetStream::applySoundTransform() {
  if (!sound_) return;
  // A missing or non-finite member takes its fallback: a transform with only a pan of -2 yields
  // pan -1 and leaves left and right unmixed. Members are read at this moment, so later changes to
  // the object wait for the next call.
  auto member = [this](const char* name, double fallback) {
    if (soundTransform_.isNull()) return fallback;
    Value v = getMember(soundTransform_, name);
    double d = v.isNull() ? fallback : v.toFloat();
    return std::isfinite(d) ? d : fallback;
  };
  sound_->setGains(AudioGains::of(volume_, std::clamp(member("pan", 0), -1.0, 1.0), member("leftToLeft", 1),
                                  member("leftToRight", 0), member("rightToLeft", 0), member("rightToRight", 1)));
}

void NetStream::closeAll() {
  std::vector<std::weak_ptr<Object>> streams;
  {
    // The list is swapped out under the lock and the streams are closed after its release, so the
    // registry is not locked while decoders shut down.
    std::lock_guard lock(registryMutex());
    streams.swap(registry());
  }
  for (auto& w : streams) {
    if (auto s = std::static_pointer_cast<NetStream>(w.lock())) s->close();
  }
}

// Dispatches at once, unlike the posted status of NetConnection, so it must run on the main
// thread; the decoder callbacks get there through `post`. "description" and "details" are present
// only when given.
void NetStream::status(const std::string& code, const std::string& level, const std::string& description,
                       const Value& extra) {
  auto info = Record::make({{"code", code}, {"level", level}});
  if (!description.empty()) info->set("description", description);
  if (!extra.isNull()) info->set("details", extra);
  dispatchEvent(std::make_shared<NetStatusEvent>(NetStatusEvent::NET_STATUS, false, false, Value(info)));
}

void NetStream::onMetaData(const VideoDecoder::Metadata& meta) {
  auto info = Record::make({{"duration", meta.duration},
                            {"width", meta.width},
                            {"height", meta.height},
                            {"framerate", meta.framerate}});
  if (!meta.videoCodec.empty()) info->set("videocodecid", meta.videoCodec);
  if (!meta.audioCodec.empty()) {
    info->set("audiocodecid", meta.audioCodec);
    info->set("audiosamplerate", meta.audioSampleRate);
    info->set("audiochannels", meta.audioChannels);
  }
  for (const auto& [key, value] : meta.tags) {
    // Tags only fill gaps: a "duration" tag in the file does not replace the value the decoder
    // measured.
    if (info->get(key).isNull()) info->set(key, value);
  }
  if (client.isNull()) return;
  // An exception from the script's handler is reported here and goes no further, so it does not
  // escape into the posted task.
  try {
    Value handler = getMember(client, "onMetaData");
    if (auto f = handler.function()) f->call(std::array<Value, 1>{Value(info)});
  } catch (const std::exception& e) {
    reportUnhandledError(Value(std::string(e.what())));
  }
}

VideoFramePtr NetStream::currentFrame() const {
  std::lock_guard lock(frameMutex_);
  return frame_;
}

void NetStream::showFrame(const VideoFramePtr& frame) {
  {
    std::lock_guard lock(frameMutex_);
    frame_ = frame;
    ++frameNumber_;
  }
  ++fpsFrames_;
  double now = seconds();
  // The count restarts after each measurement, so `currentFPS` describes the latest stretch of a
  // second or more, not the whole clip.
  if (now - fpsSince_ >= 1) {
    currentFPS_ = fpsFrames_ / (now - fpsSince_);
    fpsFrames_ = 0;
    fpsSince_ = now;
  }
  invalidate();
}

}  // namespace brindle::display
