/*
 * Turns sound files, downloads and byte arrays into interleaved 16-bit stereo samples and hands
 * these to channels. Files are read and decoded on a detached thread; downloads arrive through
 * HttpFetch and are then decoded on such a thread. Both return through Lib::post to `finish`,
 * while the byte array loaders decode at the call; successful loads of either kind meet in
 * `loaded`. Starting, replacing or closing a load raises `loadId_`, and posted work carrying an
 * older number is dropped. The threads hold only a weak pointer and their own data, so the sound's
 * fields are left to the posted callbacks.
 */
#include "platform/display/media/Sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/ClassBuilder.h"
#include "platform/display/audio/AudioMixer.h"
#include "platform/display/events/IOErrorEvent.h"
#include "platform/display/events/ProgressEvent.h"
#include "platform/display/media/MediaRequest.h"
#include "platform/display/media/SoundFileCheck.h"
#include "platform/display/media/SoundTags.h"
#include "platform/display/net/HttpFetch.h"
#include "platform/display/net/URLRequest.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {

namespace {

// The error number of a stream error, which scripts written for the Flash API test for.
constexpr int kStreamError = 2032;

}  // namespace

// What a loading thread hands the sound.
struct SoundLoadResult {
  std::vector<uint8_t> bytes;
  // Interleaved left and right samples, so the frame count is half the size.
  std::vector<int16_t> pcm;
  // Stays null when the file could not be read; `finish` rules out an error before using it.
  ID3InfoPtr tags;
  std::string error;  // empty: loaded
  bool read = false;  // the bytes were read (the failure, if any, is the decoder's)
};

namespace {

using LoadResult = SoundLoadResult;

// Decodes what was read into `r`; runs on a loading thread.
void decodeInto(LoadResult& r) {
  // Set before decoding, so that a file which was read but fails to decode still gets its "open"
  // and "progress" events ahead of "ioError".
  r.read = true;
  // An exception leaving a thread's function would end the process, so it is turned into text that
  // travels back with the result.
  try {
    r.tags = SoundTags::read(r.bytes.data(), r.bytes.size());
    r.pcm = AudioMixer::decode(r.bytes.data(), r.bytes.size());
    // Data that decodes without an exception can still be refused here, judged with the number of
    // decoded frames.
    if (auto damage = SoundFileCheck::damage(r.bytes.data(), r.bytes.size(), r.pcm.size() / 2)) r.error = *damage;
  } catch (const std::exception& e) {
    r.error = errorValue(e).toString();
  }
  // Reached after a caught failure as well as after success. `loadCompressedDataFromByteArray`
  // decodes on the caller's thread and does not make this call.
  AudioMixer::endThread();
}

// Reads and decodes the file at `path`; runs on a loading thread.
LoadResult readAndDecode(const std::string& path) {
  LoadResult r;
  if (auto error = MediaRequest::readFile(path, r.bytes)) {
    r.error = *error;
    return r;
  }
  decodeInto(r);
  return r;
}

double millisOf(size_t frames) { return static_cast<double>(frames) * 1000.0 / AudioMixer::RATE; }

// Linear interpolation from `rate` to the mixer's rate.
std::vector<int16_t> resampled(const std::vector<float>& in, double rate) {
  size_t frames = in.size() / 2;
  if (frames == 0) return {};
  auto toS16 = [](float v) {
    // Clamping comes first because a value beyond the 16-bit range would not survive the cast. 1.0
    // becomes 32767 and -1.0 becomes -32767.
    return static_cast<int16_t>(std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
  };
  // Input frames to advance for each output frame. At half the mixer's rate the step is 0.5: 100
  // input frames give 200 output frames, and output frame 3 lies at 1.5, an even mix of input
  // frames 1 and 2.
  double step = rate / AudioMixer::RATE;
  double wanted = std::ceil(static_cast<double>(frames) / step);
  // Upsampling a large array could ask for more than any sound needs; the limit of a byte array
  // bounds it (about 100 minutes).
  if (wanted * 4 > static_cast<double>(ByteArray::kMaxLength)) throw Error("The sound would be too long to hold");
  // The cast waits for the limit check, since converting a double too large for size_t is
  // undefined.
  size_t outFrames = static_cast<size_t>(wanted);
  std::vector<int16_t> out(2 * outFrames);
  for (size_t i = 0; i < outFrames; ++i) {
    double at = static_cast<double>(i) * step;
    size_t k = std::min(static_cast<size_t>(at), frames - 1);
    // The last input frame has no successor, so it is blended with itself instead of reading past
    // the end.
    size_t k1 = std::min(k + 1, frames - 1);
    float t = static_cast<float>(at - static_cast<double>(k));
    for (int c = 0; c < 2; ++c) out[2 * i + c] = toS16(in[2 * k + c] * (1 - t) + in[2 * k1 + c] * t);
  }
  return out;
}

}  // namespace

const ClassInfo& Sound::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Sound>("brindle.media.Sound")
      .base<EventDispatcher>()
      .constructor([](Args a) -> ObjectPtr {
        // `load` calls shared_from_this, which needs a shared_ptr to own the sound already; a load
        // therefore cannot start inside the C++ constructor.
        auto s = std::make_shared<Sound>();
        if (!arg<Value>(a, 0).isNull()) s->load(arg<Value>(a, 0));
        return s;
      })
      .property("length", &Sound::length)
      .property("bytesLoaded", &Sound::bytesLoaded)
      .property("bytesTotal", &Sound::bytesTotal)
      .property("id3", [](Sound& s) { return s.id3(); })
      .property("url", [](Sound& s) { return s.url().empty() ? Value() : Value(s.url()); })
      .property("isBuffering", &Sound::isBuffering)
      .method("load", [](Sound& s, Args a) { s.load(arg<Value>(a, 0)); })
      .method("loadCompressedDataFromByteArray", [](Sound& s, Args a) {
        auto bytes = arg<Value>(a, 0).as<ByteArray>();
        if (!bytes) throw Error("Parameter bytes must be a ByteArray");
        double n = arg<double>(a, 1);
        // A missing, negative or non-finite length becomes 0, which the loader takes as "all bytes
        // from the position on". The cap at 1e15 keeps the cast within a 64-bit size_t.
        s.loadCompressedDataFromByteArray(*bytes, std::isfinite(n) && n > 0 ? static_cast<size_t>(std::min(n, 1e15)) : 0);
      })
      .method("loadPCMFromByteArray", [](Sound& s, Args a) {
        auto bytes = arg<Value>(a, 0).as<ByteArray>();
        if (!bytes) throw Error("Parameter bytes must be a ByteArray");
        double n = arg<double>(a, 1);
        std::string format = a.size() > 2 && !a[2].isNull() ? arg<std::string>(a, 2) : "float";
        bool stereo = a.size() > 3 && !a[3].isNull() ? arg<bool>(a, 3) : true;
        double rate = a.size() > 4 && !a[4].isNull() ? arg<double>(a, 4) : AudioMixer::RATE;
        // Here 0 means no frames at all, unlike the 0 of `loadCompressedDataFromByteArray`.
        s.loadPCMFromByteArray(*bytes, std::isfinite(n) && n > 0 ? static_cast<size_t>(std::min(n, 1e15)) : 0,
                               format, stereo, rate);
      })
      .method("play", [](Sound& s, Args a) {
        auto t = arg<Value>(a, 2);
        auto transform = t.as<SoundTransform>();
        if (!t.isNull() && !transform) throw Error("Parameter sndTransform must be a SoundTransform");
        double loops = arg<double>(a, 1);
        // Clamped before the cast, as a double outside the range of int has no defined conversion.
        int plays = std::isfinite(loops) ? static_cast<int>(std::clamp(loops, 0.0, 2147483647.0)) : 0;
        return s.play(arg<double>(a, 0), plays, transform);
      })
      .method("extract", [](Sound& s, Args a) {
        auto target = arg<Value>(a, 0).as<ByteArray>();
        if (!target) throw Error("Parameter target must be a ByteArray");
        // Without a start argument, -1 makes `extract` go on from where the last one ended.
        double start = a.size() > 2 && !a[2].isNull() ? arg<double>(a, 2) : -1;
        return s.extract(*target, arg<double>(a, 1), start);
      })
      .method("close", &Sound::close)
      .build();
  return info;
}

Sound::~Sound() = default;

void Sound::checkOpen() const {
  if (closed_) throw Error("The sound is closed");
}

// Ties the event to the current load: it is dropped if the sound is closed, reloaded or destroyed
// before the post runs. Callers must therefore raise `loadId_` before calling this, not after.
void Sound::dispatchLater(const std::shared_ptr<Event>& event) {
  std::weak_ptr<Sound> weak = std::static_pointer_cast<Sound>(shared_from_this());
  uint64_t id = loadId_;
  Lib::post([weak, id, event] {
    auto self = weak.lock();
    if (self && self->loadId_ == id) self->dispatchEvent(event);
  });
}

void Sound::load(const Value& request) {
  checkOpen();
  if (loading_ || pcm_) throw Error("The sound is already loaded or loading: a new Sound loads another file");
  // The request is resolved and checked before any field changes, so an error thrown here leaves
  // the sound as it was.
  std::string url = MediaRequest::urlOf(request);
  auto path = MediaRequest::filePathOf(url);
  if (!path && !MediaRequest::isHttp(url)) {
    throw Error("Cannot load sound " + url + ": only files and http or https URLs can be loaded");
  }
  url_ = url;
  loading_ = true;
  // Must precede `loadRemote`, which reads `loadId_` to mark its handlers.
  uint64_t id = ++loadId_;
  if (!path) return loadRemote(url, request);
  std::weak_ptr<Sound> weak = std::static_pointer_cast<Sound>(shared_from_this());
  std::thread([weak, id, url, file = *path] {
    auto result = std::make_shared<LoadResult>(readAndDecode(file));
    Lib::post([weak, id, url, result] {
      auto self = weak.lock();
      if (!self || self->loadId_ != id) return;  // closed or replaced meanwhile
      uint64_t size = result->bytes.size();
      // A file that could not be read skips "open" and "progress" and goes straight to the error
      // in `finish`.
      if (result->read) {
        self->bytesTotal_ = size;
        self->dispatchEvent(std::make_shared<Event>("open"));
        // A listener may have closed the sound or loaded other data into it during the dispatch,
        // so the number is compared again after each event.
        if (self->loadId_ != id) return;
        self->bytesLoaded_ = size;
        self->dispatchEvent(std::make_shared<ProgressEvent>("progress", false, false, static_cast<double>(size),
                                                            static_cast<double>(size)));
        if (self->loadId_ != id) return;
      }
      self->finish(url, id, *result);
    });
  }).detach();
}

void Sound::loadRemote(const std::string& url, const Value& request) {
  HttpTransfer::Request transfer;
  // A URLRequest supplies the whole transfer; any other request contributes only its URL.
  if (auto r = request.as<URLRequest>()) {
    transfer = r->transferRequest();
  } else {
    transfer.url = url;
  }
  uint64_t id = loadId_;
  std::weak_ptr<Sound> weak = std::static_pointer_cast<Sound>(shared_from_this());
  HttpFetch::Handlers h;
  h.onOpen = [weak, id] {
    auto self = weak.lock();
    if (self && self->loadId_ == id) self->dispatchEvent(std::make_shared<Event>("open"));
  };
  h.onProgress = [weak, id](uint64_t loaded, int64_t total) {
    auto self = weak.lock();
    if (!self || self->loadId_ != id) return;
    self->bytesLoaded_ = loaded;
    // A negative total stands for an unknown size and is replaced by the count so far: with 5000
    // bytes loaded and a total of -1, both counts read 5000.
    self->bytesTotal_ = total < 0 ? loaded : static_cast<uint64_t>(total);
    self->dispatchEvent(std::make_shared<ProgressEvent>("progress", false, false, static_cast<double>(loaded),
                                                        static_cast<double>(self->bytesTotal_)));
  };
  h.onComplete = [weak, id, url](const HttpTransfer::Response& r, std::vector<uint8_t>& body) {
    auto self = weak.lock();
    if (!self || self->loadId_ != id) return;
    self->fetch_ = nullptr;
    // The transfer itself succeeded, but the body of an error reply is not sound data and is not
    // decoded. `fetch_` and `loading_` are cleared before `fail`, so a listener may call `load`
    // again at once without its new fetch being wiped.
    if (r.status >= 400) {
      self->loading_ = false;
      return self->fail("Cannot load sound " + url + ": HTTP status " + std::to_string(r.status), kStreamError);
    }
    // `loading_` stays true until decoding ends, so a `play` in between still queues its channel.
    self->bytesLoaded_ = self->bytesTotal_ = body.size();
    self->decodeLater(url, id, std::move(body));
  };
  h.onError = [weak, id, url](const HttpFetch::Failure& f) {
    auto self = weak.lock();
    if (!self || self->loadId_ != id) return;
    self->fetch_ = nullptr;
    self->loading_ = false;
    self->fail("Cannot load sound " + url + ": " + f.message, kStreamError);
  };
  fetch_ = HttpFetch::start(std::move(transfer), std::move(h));
}

void Sound::decodeLater(const std::string& url, uint64_t id, std::vector<uint8_t> bytes) {
  std::weak_ptr<Sound> weak = std::static_pointer_cast<Sound>(shared_from_this());
  std::thread([weak, id, url, bytes = std::move(bytes)]() mutable {
    auto result = std::make_shared<LoadResult>();
    result->bytes = std::move(bytes);
    decodeInto(*result);
    Lib::post([weak, id, url, result] {
      auto self = weak.lock();
      if (self && self->loadId_ == id) self->finish(url, id, *result);
    });
  }).detach();
}

// The order matters to listeners: tags are set before "id3", and samples before "complete", so a
// "complete" handler can use `length`, `extract` and `play`. During "id3" the samples are not in
// place yet, and a `play` there is queued.
void Sound::finish(const std::string& url, uint64_t id, SoundLoadResult& result) {
  if (!result.error.empty()) {
    loading_ = false;
    return fail("Cannot load sound " + url + ": " + result.error, kStreamError);
  }
  id3_ = result.tags;
  if (!id3_->empty()) {
    dispatchEvent(std::make_shared<Event>("id3"));
    // Without this check, samples would be put back into a sound that an "id3" listener had just
    // closed.
    if (loadId_ != id) return;
  }
  loaded(std::make_shared<const std::vector<int16_t>>(std::move(result.pcm)));
  dispatchEvent(std::make_shared<Event>("complete"));
}

void Sound::fail(const std::string& message, int errorID) {
  // Nobody listening: the error must not vanish, so it goes where unhandled errors go.
  if (!hasEventListener(IOErrorEvent::IO_ERROR)) return reportUnhandledError(Value("Unhandled IOErrorEvent: " + message));
  dispatchEvent(std::make_shared<IOErrorEvent>(IOErrorEvent::IO_ERROR, false, false, message, errorID));
}

// The samples are in place and `loading_` is cleared before any channel begins. Extraction
// restarts at frame 0, as the old position belonged to other data.
void Sound::loaded(PcmData pcm) {
  pcm_ = std::move(pcm);
  loading_ = false;
  extractAt_ = 0;
  // Moved to a local list first, so that changes to `pending_` while channels begin cannot disturb
  // the loop.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& p : pending) p.channel->begin(pcm_, p.startTime, p.loops);
}

void Sound::loadCompressedDataFromByteArray(const ByteArray& bytes, size_t bytesLength) {
  checkOpen();
  // A position past the end is pulled back to it, which keeps the subtraction below from wrapping.
  // With 1000 bytes and position 200, a `bytesLength` of 0 or of 900 both give 800.
  size_t at = std::min(bytes.position(), bytes.length());
  size_t n = bytesLength == 0 ? bytes.length() - at : std::min(bytesLength, bytes.length() - at);
  const uint8_t* data = bytes.data().data() + at;
  // Decoded into a local, so that bad data raises its error while the present samples and any
  // running load stay untouched.
  std::vector<int16_t> pcm;
  try {
    pcm = AudioMixer::decode(data, n);
  } catch (const std::exception& e) {
    throw Error("Cannot decode the sound data: " + errorValue(e).toString());
  }
  if (auto damage = SoundFileCheck::damage(data, n, pcm.size() / 2)) throw Error("Cannot decode the sound data: " + *damage);
  ++loadId_;  // a load from a URL in progress is replaced
  id3_ = SoundTags::read(data, n);
  bytesLoaded_ = bytesTotal_ = n;
  loaded(std::make_shared<const std::vector<int16_t>>(std::move(pcm)));
  // Posted rather than dispatched, so that a listener added right after this call still hears it.
  if (!id3_->empty()) dispatchLater(std::make_shared<Event>("id3"));
}

void Sound::loadPCMFromByteArray(const ByteArray& bytes, size_t samples, const std::string& format,
                                 bool stereo, double sampleRate) {
  checkOpen();
  if (format != "float" && format != "short") throw Error("Unknown sample format: " + format + " (float or short)");
  if (!std::isfinite(sampleRate) || sampleRate < 1000 || sampleRate > 384000) {
    throw Error("The sample rate must lie between 1000 and 384000: " + Value(sampleRate).toString());
  }
  // Bytes per frame: 8 for float stereo, 4 for float mono or short stereo, 2 for short mono.
  size_t width = (format == "float" ? 4 : 2) * (stereo ? 2 : 1);
  size_t at = std::min(bytes.position(), bytes.length());
  // An incomplete last frame is left out: 10 bytes of short stereo hold 2 frames.
  size_t frames = std::min(samples, (bytes.length() - at) / width);
  const uint8_t* p = bytes.data().data() + at;
  auto sampleAt = [&](size_t index) -> float {
    // `index` counts single samples, not frames, so the step is the frame width divided by the
    // channels.
    const uint8_t* s = p + index * (width / (stereo ? 2 : 1));
    if (format == "short") {
      // Built byte by byte, so the result depends on the array's byte order and not on the
      // machine's. The bytes of -32768 give exactly -1.0.
      uint16_t u = bytes.littleEndian ? uint16_t(s[0] | s[1] << 8) : uint16_t(s[0] << 8 | s[1]);
      return static_cast<float>(static_cast<int16_t>(u)) / 32768.0f;
    }
    uint32_t u = bytes.littleEndian ? uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16 | uint32_t(s[3]) << 24
                                    : uint32_t(s[3]) | uint32_t(s[2]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[0]) << 24;
    float f;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules.
    std::memcpy(&f, &u, 4);
    // NaN would pass through the clamp in `resampled` and has no integer value to round to, so it
    // becomes silence, as infinities do.
    return std::isfinite(f) ? f : 0.0f;
  };
  std::vector<float> in(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    in[2 * i] = sampleAt(stereo ? 2 * i : i);
    // Mono data is doubled, because `resampled` and the channels work on stereo pairs.
    in[2 * i + 1] = stereo ? sampleAt(2 * i + 1) : in[2 * i];
  }
  // Resampling can throw for an overlong result, so it runs before any field of the sound is
  // changed.
  auto pcm = std::make_shared<const std::vector<int16_t>>(resampled(in, sampleRate));
  ++loadId_;
  // Raw samples have no tags; a fresh object removes those of earlier data.
  id3_ = std::make_shared<ID3Info>();
  bytesLoaded_ = bytesTotal_ = frames * width;
  loaded(std::move(pcm));
}

SoundChannelPtr Sound::play(double startTime, int loops, const SoundTransformPtr& transform) {
  checkOpen();
  if (!pcm_ && !loading_) throw Error("The sound has no data: load it first");
  auto channel = std::make_shared<SoundChannel>();
  if (transform) channel->setSoundTransform(transform);
  if (pcm_) {
    channel->begin(pcm_, startTime, loops);
  } else {
    // The queue holds the channel strongly, so it still starts after loading even if the caller
    // did not keep it.
    pending_.push_back({channel, startTime, loops});
  }
  // `channels_` is only there for `close` to find what to stop. Its weak entries do not keep
  // channels alive, and dropping expired ones stops the list from growing with each play.
  std::erase_if(channels_, [](const std::weak_ptr<SoundChannel>& c) { return c.expired(); });
  channels_.push_back(channel);
  return channel;
}

double Sound::extract(ByteArray& target, double length, double startPosition) {
  if (!pcm_ || !std::isfinite(length) || length <= 0) return 0;
  size_t total = pcm_->size() / 2;
  // The start is limited to the frame count before the cast; a negative or non-finite one resumes
  // at `extractAt_`.
  size_t from = startPosition >= 0 && std::isfinite(startPosition)
                    ? static_cast<size_t>(std::min(startPosition, static_cast<double>(total)))
                    : extractAt_;
  // With 1000 frames, a start of 900 and a length of 300, this gives 100. `extractAt_` then
  // becomes 1000, and the next resumed call returns 0.
  size_t n = std::min(static_cast<size_t>(std::min(length, static_cast<double>(total))), total - std::min(from, total));
  // Each frame takes 8 bytes, two 32-bit floats. Testing the room first means that `target` is not
  // left half written.
  if (n * 8 > ByteArray::kMaxLength - std::min(target.position(), ByteArray::kMaxLength)) {
    throw Error("The extract does not fit into a byte array");
  }
  for (size_t i = 0; i < 2 * n; ++i) target.writeFloat((*pcm_)[2 * from + i] / 32768.0);
  extractAt_ = from + n;
  return static_cast<double>(n);
}

// `closed_` is set first, so a `play` or `load` called from anything triggered below raises an
// error instead of adding new work.
void Sound::close() {
  if (closed_) return;
  closed_ = true;
  // Results of a decoding thread that is still running are dropped by this; the thread itself is
  // not interrupted.
  ++loadId_;
  if (auto fetch = std::move(fetch_)) fetch->cancel();
  loading_ = false;
  auto pending = std::move(pending_);
  pending_.clear();
  // A queued channel is also listed in `channels_`, so `stop` is called on it twice and must allow
  // for that.
  for (auto& p : pending) p.channel->stop();
  auto channels = std::move(channels_);
  channels_.clear();
  for (auto& weak : channels) {
    if (auto c = weak.lock()) c->stop();
  }
  pcm_.reset();
}

// 0 while loading and after `close`, as there are no samples then.
double Sound::length() const { return pcm_ ? millisOf(pcm_->size() / 2) : 0; }

}  // namespace brindle::display
