/*
 * Computes two-by-two stereo gains and stores a source's own set in atomics. Names read input
 * first: lr is how much of the left input reaches the right output.
 */
#include "platform/display/audio/AudioSource.h"

namespace brindle::display {

AudioGains AudioGains::of(double volume, double pan, double leftToLeft, double leftToRight,
                          double rightToLeft, double rightToRight) {
  // Pan lowers just the side it moves away from: volume 0.8 with pan 0.5 gives left 0.4 and right
  // 0.8.
  double left = volume * (pan > 0 ? 1 - pan : 1);
  double right = volume * (pan < 0 ? 1 + pan : 1);
  return AudioGains{static_cast<float>(left * leftToLeft), static_cast<float>(right * leftToRight),
                    static_cast<float>(left * rightToLeft), static_cast<float>(right * rightToRight)};
}

AudioGains AudioGains::then(const AudioGains& a) const {
  // A matrix product, this first and `a` second, so the order matters.
  return AudioGains{a.ll * ll + a.rl * lr, a.lr * ll + a.rr * lr, a.ll * rl + a.rl * rr,
                    a.lr * rl + a.rr * rr};
}

void AudioSource::setGains(const AudioGains& g) {
  // Four separate atomics need no lock, but a simultaneous reader may combine old and new values.
  ll_.store(g.ll, std::memory_order_relaxed);
  lr_.store(g.lr, std::memory_order_relaxed);
  rl_.store(g.rl, std::memory_order_relaxed);
  rr_.store(g.rr, std::memory_order_relaxed);
}

AudioGains AudioSource::gains() const {
  return AudioGains{ll_.load(std::memory_order_relaxed), lr_.load(std::memory_order_relaxed),
                    rl_.load(std::memory_order_relaxed), rr_.load(std::memory_order_relaxed)};
}

}  // namespace brindle::display
