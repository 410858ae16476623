#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace brindle::display {

// How a source's two input channels reach the two speakers, volume and pan folded in:
//   left  out = ll * left in + rl * right in
//   right out = lr * left in + rr * right in
struct AudioGains {
  float ll = 1, lr = 0, rl = 0, rr = 1;

  // The gains of a sound transform: `volume` scales everything, `pan` (-1 left .. 1 right)
  // turns the other speaker down linearly, and the four channel gains route the inputs.
  static AudioGains of(double volume, double pan, double leftToLeft, double leftToRight,
                       double rightToLeft, double rightToRight);
  // This routing followed by `after` (the mixer's master gains after a source's own).
  AudioGains then(const AudioGains& after) const;
  bool operator==(const AudioGains&) const = default;
};

// Something the mixer plays: it is asked, on the audio thread, for the next frames of
// interleaved stereo float samples (-1 .. 1) at the mixer's rate. A source knows nothing of the
// device; the mixer applies the source's gains and the master gains, sums every source, and
// measures each source's peaks.
class AudioSource : public std::enable_shared_from_this<AudioSource> {
 public:
  virtual ~AudioSource() = default;

  // Writes exactly `frames` frames into `out` (2 * frames floats), silence where it has
  // nothing. Returns false once the source is finished: the mixer then drops it after this
  // buffer (the frames written this time still play). Called on the audio thread with the
  // mixer's lock held: no blocking, no allocation, no calls back into the mixer.
  virtual bool render(float* out, size_t frames) = 0;

  // `SoundMixer.stopAll`, on the calling thread with the mixer's lock held. Returns whether the
  // source stays in the mix; by default it is dropped.
  virtual bool stoppedByMixer() { return false; }

  // The output closed (`AudioMixer::close`) with the source still in the mix; called on the
  // closing thread, without the mixer's lock. The default does nothing.
  virtual void leftMixer() {}

  // The source's routing and volume; read on the audio thread, set from any thread.
  void setGains(const AudioGains& g);
  AudioGains gains() const;

  // The largest magnitude (0 .. 1) each speaker got from this source in the last buffer,
  // after the gains.
  float leftPeak() const { return leftPeak_.load(std::memory_order_relaxed); }
  float rightPeak() const { return rightPeak_.load(std::memory_order_relaxed); }
  // The mixer records them after each buffer.
  void setPeaks(float left, float right) {
    leftPeak_.store(left, std::memory_order_relaxed);
    rightPeak_.store(right, std::memory_order_relaxed);
  }

 private:
  std::atomic<float> ll_{1}, lr_{0}, rl_{0}, rr_{1};
  std::atomic<float> leftPeak_{0}, rightPeak_{0};
};

using AudioSourcePtr = std::shared_ptr<AudioSource>;

}  // namespace brindle::display
