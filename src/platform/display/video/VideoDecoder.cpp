#include "platform/display/video/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

#include "platform/display/audio/AudioMixer.h"
#include <cmath>
#include <cstdio>
#include <deque>

namespace brindle::display {

namespace {

std::string errorText(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

bool isNetwork(const std::string& location) {
  return location.rfind("http://", 0) == 0 || location.rfind("https://", 0) == 0;
}

// Seconds of sound kept ahead of the speakers at most.
constexpr double kSoundAhead = 0.5;

}  // namespace

// Everything FFmpeg owns for one stream; lives on the decoder thread only.
struct VideoDecoder::Media {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  int videoIndex = -1, audioIndex = -1;
  double startTime = 0;  // the container's first timestamp, in seconds
  double frameStep = 0;  // seconds between pictures, for pictures without a timestamp
  double nextVideoTime = 0;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  AVChannelLayout resamplerLayout{};
  int resamplerRate = 0, resamplerFormat = -1;
  AVPacket* packet = nullptr;
  AVFrame* decoded = nullptr;
  std::vector<float> samples;
  std::vector<float> pendingSound;  // decoded, waiting for room in the ring
  void flushSound(AudioStream& sound) {
    if (pendingSound.empty()) return;
    size_t done = sound.write(pendingSound.data(), pendingSound.size() / 2);
    pendingSound.erase(pendingSound.begin(), pendingSound.begin() + long(done * 2));
  }
  std::vector<VideoFramePtr> pool;  // frames handed out, reused once nobody else holds them
  int decodedPictures = 0;
  int badPackets = 0;

  ~Media() {
    sws_freeContext(scaler);
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    av_frame_free(&decoded);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
  }

  double timeOf(const AVFrame* f, AVRational base) const {
    int64_t ts = f->best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE) ts = f->pts;
    if (ts == AV_NOPTS_VALUE) return -1;
    return double(ts) * av_q2d(base) - startTime;
  }

  VideoFramePtr frameOf(int width, int height) {
    for (auto& f : pool) {
      if (f.use_count() == 1 && f->width() == width && f->height() == height) {
        f->recycle();
        return f;
      }
    }
    auto f = std::make_shared<VideoFrame>(width, height);
    if (pool.size() < MAX_QUEUED_FRAMES + 4) pool.push_back(f);
    return f;
  }
};

VideoDecoder::VideoDecoder(std::string location, Events events, AudioStreamPtr sound)
    : location_(std::move(location)), events_(std::move(events)), sound_(std::move(sound)) {
  // What goes wrong reaches the stream's owner as an event; FFmpeg's own log would only
  // write each damaged packet of a broken file to the terminal.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  thread_ = std::thread([this] { run(); });
}

VideoDecoder::~VideoDecoder() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool VideoDecoder::stopping() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

double VideoDecoder::clockAt(Clock::time_point now) const {
  if (!running_) return base_;
  double t = base_ + std::chrono::duration<double>(now - since_).count();
  return duration_ > 0 ? std::min(t, duration_) : t;
}

double VideoDecoder::time() const {
  std::lock_guard lock(mutex_);
  return clockAt(Clock::now());
}

bool VideoDecoder::paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

void VideoDecoder::pause() {
  {
    std::lock_guard lock(mutex_);
    if (paused_) return;
    base_ = clockAt(Clock::now());
    paused_ = true;
    running_ = false;
  }
  if (sound_) sound_->setPaused(true);
  wake_.notify_all();
}

void VideoDecoder::resume() {
  {
    std::lock_guard lock(mutex_);
    if (!paused_) return;
    paused_ = false;
  }
  wake_.notify_all();
}

void VideoDecoder::seek(double seconds) {
  {
    std::lock_guard lock(mutex_);
    // Held within a day past any real stream's end, so that it converts to a timestamp.
    seekTo_ = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 1e7) : 0.0;
  }
  wake_.notify_all();
}

void VideoDecoder::run() {
  Media m;
  auto fail = [this](const std::string& code, const std::string& why) {
    if (!stopping() && events_.failed) events_.failed(code, location_ + ": " + why);
  };

  // Opening: a read blocked on a slow server is broken off when the stream closes.
  m.format = avformat_alloc_context();
  if (!m.format) return fail("NetStream.Play.Failed", "out of memory");
  m.format->interrupt_callback.callback = [](void* self) -> int {
    return static_cast<VideoDecoder*>(self)->stopping() ? 1 : 0;
  };
  m.format->interrupt_callback.opaque = this;
  AVDictionary* options = nullptr;
  // Only the protocols the location names: a file stays a file and an http stream cannot
  // pull in local files or other protocols through a playlist.
  av_dict_set(&options, "protocol_whitelist", isNetwork(location_) ? "http,https,tcp,tls" : "file", 0);
  if (isNetwork(location_)) av_dict_set(&options, "rw_timeout", "15000000", 0);
  int rc = avformat_open_input(&m.format, location_.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {
    bool missing = rc == AVERROR(ENOENT) || rc == AVERROR_HTTP_NOT_FOUND;
    return fail(missing ? "NetStream.Play.StreamNotFound" : "NetStream.Play.Failed", errorText(rc));
  }
  if ((rc = avformat_find_stream_info(m.format, nullptr)) < 0) {
    return fail("NetStream.Play.Failed", "cannot read the stream: " + errorText(rc));
  }
  m.videoIndex = av_find_best_stream(m.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  m.audioIndex = sound_ ? av_find_best_stream(m.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1;
  if (m.videoIndex < 0 && av_find_best_stream(m.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) < 0) {
    return fail("NetStream.Play.Failed", "no video or audio in it");
  }

  auto openCodec = [&](int index, AVCodecContext*& ctx) -> std::string {
    AVStream* s = m.format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(s->codecpar->codec_id);
    if (!codec) return std::string("no decoder for ") + avcodec_get_name(s->codecpar->codec_id);
    ctx = avcodec_alloc_context3(codec);
    if (!ctx || avcodec_parameters_to_context(ctx, s->codecpar) < 0) return "out of memory";
    ctx->pkt_timebase = s->time_base;
#if defined(__SANITIZE_THREAD__)
    // FFmpeg's own decoding threads hand buffers over through atomics in code that
    // ThreadSanitizer does not see; a sanitized build decodes on this thread alone.
    ctx->thread_count = 1;
#else
    ctx->thread_count = 0;  // as many as FFmpeg finds useful
#endif
    int r = avcodec_open2(ctx, codec, nullptr);
    return r < 0 ? std::string("cannot open the ") + codec->name + " decoder: " + errorText(r) : "";
  };
  Metadata meta;
  if (m.videoIndex >= 0) {
    AVCodecParameters* p = m.format->streams[m.videoIndex]->codecpar;
    if (p->width <= 0 || p->height <= 0 || p->width > MAX_SIZE || p->height > MAX_SIZE) {
      return fail("NetStream.Play.Failed", "unsupported picture size " + std::to_string(p->width) + "x" +
                                              std::to_string(p->height));
    }
    if (auto why = openCodec(m.videoIndex, m.video); !why.empty()) return fail("NetStream.Play.Failed", why);
    meta.width = p->width;
    meta.height = p->height;
    meta.videoCodec = avcodec_get_name(p->codec_id);
    AVRational rate = av_guess_frame_rate(m.format, m.format->streams[m.videoIndex], nullptr);
    meta.framerate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
    m.frameStep = meta.framerate > 0 ? 1.0 / meta.framerate : 1.0 / 25;
  }
  if (m.audioIndex >= 0) {
    if (!openCodec(m.audioIndex, m.audio).empty()) {
      avcodec_free_context(&m.audio);  // a sound we cannot decode leaves the pictures playing
      m.audioIndex = -1;
    } else {
      meta.audioCodec = avcodec_get_name(m.audio->codec_id);
      meta.audioSampleRate = m.audio->sample_rate;
      meta.audioChannels = m.audio->ch_layout.nb_channels;
    }
  }
  if (m.videoIndex < 0 && m.audioIndex < 0) return fail("NetStream.Play.Failed", "no playable stream in it");
  m.startTime = m.format->start_time != AV_NOPTS_VALUE ? double(m.format->start_time) / AV_TIME_BASE : 0;
  if (m.format->duration != AV_NOPTS_VALUE && m.format->duration > 0) {
    meta.duration = double(m.format->duration) / AV_TIME_BASE;
  }
  const AVDictionaryEntry* tag = nullptr;
  while ((tag = av_dict_get(m.format->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
    meta.tags.emplace_back(tag->key, tag->value);
  }
  {
    std::lock_guard lock(mutex_);
    duration_ = meta.duration;
  }
  m.packet = av_packet_alloc();
  m.decoded = av_frame_alloc();
  if (!m.packet || !m.decoded) return fail("NetStream.Play.Failed", "out of memory");
  if (events_.opened) events_.opened(meta);

  std::deque<VideoFramePtr> queue;  // pictures waiting for their time
  // How long the pictures last by the container's word: the picture stream's own duration
  // where it states one (the sound may run longer), else the whole file's.
  double pictureSpan = meta.duration;
  if (m.videoIndex >= 0) {
    AVStream* vs = m.format->streams[m.videoIndex];
    if (vs->duration != AV_NOPTS_VALUE && vs->duration > 0) pictureSpan = double(vs->duration) * av_q2d(vs->time_base);
  }
  bool eof = false, ended = false, started = false, broken = false;
  double lastPicture = -1;
  double discardBefore = -1;  // while seeking: what lies before the target is decoded, not kept
  VideoFramePtr seekPicture;  // the last picture at or before the target

  auto keepPicture = [&](AVFrame* f) {
    double t = m.timeOf(f, m.format->streams[m.videoIndex]->time_base);
    if (t < 0) t = m.nextVideoTime;
    m.nextVideoTime = t + m.frameStep;
    if (f->width <= 0 || f->height <= 0 || f->width > MAX_SIZE || f->height > MAX_SIZE) return;
    VideoFramePtr out = m.frameOf(f->width, f->height);
    m.scaler = sws_getCachedContext(m.scaler, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                    AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m.scaler) return;
    uint8_t* dst[4] = {out->data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {out->stride(), 0, 0, 0};
    if (sws_scale(m.scaler, f->data, f->linesize, 0, f->height, dst, dstStride) <= 0) return;
    out->time = t;
    ++m.decodedPictures;
    lastPicture = std::max(lastPicture, t);
    if (discardBefore >= 0 && t <= discardBefore + m.frameStep * 0.5) {
      seekPicture = out;  // not past the target yet
      return;
    }
    queue.push_back(out);
  };

  auto keepSound = [&](AVFrame* f) {
    if (!sound_) return;
    double t = m.timeOf(f, m.format->streams[m.audioIndex]->time_base);
    int rate = AudioMixer::RATE;
    if (!m.resampler || av_channel_layout_compare(&m.resamplerLayout, &f->ch_layout) != 0 ||
        m.resamplerRate != f->sample_rate || m.resamplerFormat != f->format) {
      swr_free(&m.resampler);
      AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
      if (swr_alloc_set_opts2(&m.resampler, &stereo, AV_SAMPLE_FMT_FLT, rate, &f->ch_layout,
                              AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
          swr_init(m.resampler) < 0) {
        swr_free(&m.resampler);
        return;
      }
      av_channel_layout_uninit(&m.resamplerLayout);
      av_channel_layout_copy(&m.resamplerLayout, &f->ch_layout);
      m.resamplerRate = f->sample_rate;
      m.resamplerFormat = f->format;
    }
    int room = swr_get_out_samples(m.resampler, f->nb_samples);
    if (room <= 0) return;
    m.samples.resize(size_t(room) * 2);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(m.samples.data())};
    int n = swr_convert(m.resampler, out, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (n <= 0) return;
    size_t skip = 0;
    if (discardBefore >= 0 && t >= 0) {
      double end = t + double(n) / rate;
      if (end <= discardBefore) return;
      if (t < discardBefore) skip = size_t((discardBefore - t) * rate);
    }
    if (skip >= size_t(n)) return;
    // What the ring cannot take yet waits beside it; the decoder never blocks on the speakers.
    m.pendingSound.insert(m.pendingSound.end(), m.samples.begin() + long(skip * 2), m.samples.begin() + long(n) * 2);
    m.flushSound(*sound_);
  };

  auto drain = [&](AVCodecContext* ctx, bool isVideo) {
    while (avcodec_receive_frame(ctx, m.decoded) == 0) {
      if (isVideo) keepPicture(m.decoded);
      else keepSound(m.decoded);
      av_frame_unref(m.decoded);
    }
  };

  // Reads and decodes one packet; false at the end of the input.
  auto readOne = [&]() -> bool {
    int r = av_read_frame(m.format, m.packet);
    if (r < 0) {
      if (r != AVERROR_EOF && !stopping() && !(m.format->pb && avio_feof(m.format->pb))) {
        broken = true;
        fail("NetStream.Play.Failed", "read error: " + errorText(r));
        return false;
      }
      for (auto [ctx, isVideo] : {std::pair{m.video, true}, std::pair{m.audio, false}}) {
        if (!ctx) continue;
        avcodec_send_packet(ctx, nullptr);
        drain(ctx, isVideo);
      }
      return false;
    }
    AVCodecContext* ctx = m.packet->stream_index == m.videoIndex   ? m.video
                          : m.packet->stream_index == m.audioIndex ? m.audio
                                                                   : nullptr;
    if (ctx) {
      if (avcodec_send_packet(ctx, m.packet) < 0) ++m.badPackets;  // a damaged packet is skipped
      drain(ctx, ctx == m.video);
    }
    av_packet_unref(m.packet);
    return true;
  };

  auto startClock = [&](double at) {
    std::lock_guard lock(mutex_);
    base_ = at;
    since_ = Clock::now();
    running_ = !paused_;
  };

  std::unique_lock lock(mutex_);
  while (!stop_) {
    // A seek: back to the key picture before the target, then forward to the target.
    if (seekTo_ >= 0) {
      double target = duration_ > 0 ? std::min(seekTo_, duration_) : seekTo_;
      seekTo_ = -1;
      running_ = false;
      lock.unlock();
      if (sound_) {
        sound_->setPaused(true);
        sound_->clear();
        m.pendingSound.clear();
      }
      double at = (target + m.startTime) * AV_TIME_BASE;  // a damaged start time may be anything
      int64_t ts = at >= 9e18 ? INT64_MAX : at <= -9e18 ? INT64_MIN : int64_t(at);
      avformat_seek_file(m.format, -1, INT64_MIN, ts, ts, 0);
      if (m.video) avcodec_flush_buffers(m.video);
      if (m.audio) avcodec_flush_buffers(m.audio);
      if (m.resampler) swr_init(m.resampler);
      queue.clear();
      seekPicture = nullptr;
      eof = false;
      ended = false;
      discardBefore = target;
      while (!stopping() && queue.empty() && !eof) {
        if (!readOne()) eof = true;
        if (m.videoIndex < 0 && sound_ && sound_->queuedFrames() > 0) break;
      }
      discardBefore = -1;
      if (broken) return;
      if (!seekPicture && !queue.empty() && queue.front()->time <= target + m.frameStep) {
        seekPicture = queue.front();
        queue.pop_front();
      }
      if (seekPicture && events_.frame) events_.frame(seekPicture);
      seekPicture = nullptr;
      startClock(target);
      started = true;
      if (events_.seeked) events_.seeked(target);
      lock.lock();
      continue;
    }

    auto now = Clock::now();
    bool running = started && !paused_;
    if (running && !running_) {  // resumed: the clock goes on from where it stopped
      since_ = now;
      running_ = true;
    }
    if (sound_) sound_->setPaused(!running_);
    double clock = clockAt(now);

    // The picture whose time has come; those it overtook are dropped.
    if (running_ && !queue.empty() && queue.front()->time <= clock) {
      VideoFramePtr show;
      while (!queue.empty() && queue.front()->time <= clock) {
        show = queue.front();
        queue.pop_front();
      }
      lock.unlock();
      if (events_.frame) events_.frame(show);
      lock.lock();
      continue;
    }

    if (sound_) m.flushSound(*sound_);
    bool soundRoom = !sound_ || m.audioIndex < 0 ||
                     (m.pendingSound.empty() && sound_->queuedFrames() < size_t(kSoundAhead * AudioMixer::RATE));
    // Without pictures in hand, sound must not hold the pictures back (up to a bound: a file
    // whose pictures never come stops reading ahead).
    bool soundBounded = !sound_ || m.pendingSound.size() < size_t(2 * 20 * AudioMixer::RATE);
    if (!eof && queue.size() < MAX_QUEUED_FRAMES && (soundRoom || (queue.empty() && soundBounded))) {
      lock.unlock();
      bool more = readOne();
      if (broken) return;
      lock.lock();
      if (!more) {
        eof = true;
        if (m.videoIndex >= 0 && !stop_) {
          std::string why;
          if (m.decodedPictures == 0) {
            why = "no picture could be decoded";
          } else if (pictureSpan > 1 && lastPicture < pictureSpan * 0.9 - 0.5) {
            // The container promised more than the file holds: it was cut short.
            char text[96];
            std::snprintf(text, sizeof text, "the file ends early, at %.1f s of %.1f s", lastPicture, pictureSpan);
            why = text;
          }
          if (!why.empty()) {
            lock.unlock();
            fail("NetStream.Play.Failed", why);
            return;
          }
        }
      }
      if (!started) {
        bool ready = m.videoIndex >= 0 ? !queue.empty() : (sound_ && sound_->queuedFrames() > size_t(0.1 * AudioMixer::RATE));
        if (ready || eof) {
          started = true;
          base_ = m.videoIndex >= 0 && !queue.empty() ? std::max(0.0, queue.front()->time) : 0;
          since_ = Clock::now();
          running_ = !paused_;
          lock.unlock();
          if (events_.started) events_.started();
          lock.lock();
        }
      }
      continue;
    }

    bool soundDone = !sound_ || m.audioIndex < 0 || (sound_->queuedFrames() == 0 && m.pendingSound.empty());
    if (eof && queue.empty() && soundDone && started && (ended || running_)) {
      if (!ended && running_) {
        ended = true;
        base_ = clockAt(Clock::now());
        running_ = false;
        lock.unlock();
        if (sound_) sound_->setPaused(true);
        if (events_.ended) events_.ended();
        lock.lock();
        continue;
      }
      wake_.wait(lock, [&] { return stop_ || seekTo_ >= 0; });
      continue;
    }
    // Wait for the next picture's time, room for sound, or a command.
    auto until = now + std::chrono::milliseconds(10);
    if (running_ && !queue.empty()) {
      auto due = since_ + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(queue.front()->time - base_));
      until = std::min(until, due);
      if (soundRoom || !sound_) until = due;
    }
    if (!running_) until = now + std::chrono::seconds(1);  // paused: only a command wakes it
    bool wasPaused = paused_;
    wake_.wait_until(lock, until, [&] { return stop_ || seekTo_ >= 0 || paused_ != wasPaused; });
  }
}

}  // namespace brindle::display
