/*
 * Plays known samples through the mixer and counts the stereo frames that come out, so gains,
 * mixing, clipping and stopping are judged by what would be heard. The playing tests hold a
 * DiskAudio, fill streams, add them to the mixer, wait, and then read the recording with
 * `finish()`. The mixer's state is static and shared between tests, so a changed master gain has
 * to be put back.
 */
#include "platform/display/audio/AudioMixer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/Error.h"
#include "platform/display/audio/AudioStream.h"
#include "platform/display/audio/DiskAudio.h"

using namespace brindle::display;
using test::countFrames;
using test::DiskAudio;

namespace {

std::vector<float> constant(size_t frames, float left, float right) {
  std::vector<float> v(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    v[2 * i] = left;
    v[2 * i + 1] = right;
  }
  return v;
}

// The expected 16-bit value of a float sample, rounded to nearest: 0.25 gives 8191.75, so 8192.
int s16(float v) { return static_cast<int>(std::lrint(v * 32767.0f)); }

// An empty queue only means the mixer has taken the last frames. Waiting until more than another
// buffer has been mixed gives them time to reach the output before the test closes it.
void drain(const AudioStreamPtr& stream) {
  ASSERT_TRUE(DiskAudio::waitFor([&] { return stream->queuedFrames() == 0; }));
  uint64_t at = AudioMixer::framesMixed();
  ASSERT_TRUE(DiskAudio::waitFor([&] { return AudioMixer::framesMixed() > at + AudioMixer::BUFFER_FRAMES; }));
}

}  // namespace

TEST(AudioMixer, GainsOfTransforms) {
  struct Case {
    double volume, pan, ll, lr, rl, rr;
    AudioGains expected;
  } cases[] = {
      {1, 0, 1, 0, 0, 1, {1, 0, 0, 1}},
      {0.5, 0, 1, 0, 0, 1, {0.5f, 0, 0, 0.5f}},
      {1, -1, 1, 0, 0, 1, {1, 0, 0, 0}},          // full left: the right speaker is silent
      {1, 0.5, 1, 0, 0, 1, {0.5f, 0, 0, 1}},      // half right: the left speaker at half
      {1, 0, 0, 1, 1, 0, {0, 1, 1, 0}},           // channels swapped
      {0.5, 0, 0.5, 0.5, 0.5, 0.5, {0.25f, 0.25f, 0.25f, 0.25f}},  // mono mix
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AudioGains::of(c.volume, c.pan, c.ll, c.lr, c.rl, c.rr), c.expected) << c.volume << " " << c.pan;
  }
  // A swap followed by half volume on the left only.
  AudioGains swap{0, 1, 1, 0}, halfLeft{0.5f, 0, 0, 1};
  // The order matters: the second step halves what arrives at the left speaker, which after the
  // swap is the right channel. Halving first and swapping afterwards would give {0, 0.5, 1, 0}.
  EXPECT_EQ(swap.then(halfLeft), (AudioGains{0, 1, 0.5f, 0}));
}

TEST(AudioMixer, StreamsPlayMixedWithTheirGainsAndTheMaster) {
  DiskAudio disk;
  ASSERT_EQ(AudioMixer::driver(), "disk");
  auto a = std::make_shared<AudioStream>(8192);
  auto b = std::make_shared<AudioStream>(8192);
  b->setGains(AudioGains::of(0.5, 0, 1, 0, 0, 1));
  AudioMixer::setMasterGains(AudioGains::of(1, -0.5, 1, 0, 0, 1));  // right speaker at half
  auto one = constant(2000, 0.25f, 0.5f);
  auto two = constant(1000, 0.5f, 0.5f);
  ASSERT_EQ(a->write(one.data(), 2000), 2000u);
  ASSERT_EQ(b->write(two.data(), 1000), 1000u);
  AudioMixer::add(a);
  AudioMixer::add(b);
  drain(a);
  AudioMixer::remove(a);
  AudioMixer::remove(b);
  AudioMixer::setMasterGains(AudioGains{});
  auto out = disk.finish();
  // Both streams start in the same buffer: 1000 frames of both, then 1000 of the first alone.
  EXPECT_EQ(countFrames(out, s16(0.25f + 0.25f), s16((0.5f + 0.25f) * 0.5f)), 1000u);
  // The master halves the right side: 0.5 becomes 0.25, the same as the untouched left.
  EXPECT_EQ(countFrames(out, s16(0.25f), s16(0.25f)), 1000u);
  EXPECT_EQ(a->playedFrames(), 2000u);
}

TEST(AudioMixer, StopAllEmptiesStreamsAndKeepsThem) {
  DiskAudio disk;
  auto stream = std::make_shared<AudioStream>(AudioMixer::RATE);
  int told = 0;
  stream->onStopAll = [&] { ++told; };
  auto second = constant(AudioMixer::RATE, 0.5f, 0.5f);
  stream->write(second.data(), AudioMixer::RATE);
  AudioMixer::add(stream);
  ASSERT_TRUE(DiskAudio::waitFor([&] { return stream->playedFrames() > 2000; }));
  AudioMixer::stopAll();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(stream->queuedFrames(), 0u);
  EXPECT_TRUE(AudioMixer::contains(stream));
  auto after = constant(700, -0.5f, -0.5f);
  // 1400 samples are 700 stereo frames. The stream is not added again, so hearing them shows that
  // it stayed in the mixer; the negative value keeps them apart from the first sound.
  stream->writeS16(std::vector<int16_t>(1400, -16384).data(), 700);
  drain(stream);
  auto out = disk.finish();
  size_t heard = countFrames(out, s16(0.5f), s16(0.5f));
  EXPECT_GT(heard, 2000u);
  EXPECT_LT(heard, static_cast<size_t>(AudioMixer::RATE) / 2);  // cut well before its second
  EXPECT_EQ(countFrames(out, -16384, -16384), 700u);
}

TEST(AudioMixer, ClipsTheSumAndRefusesWhatItCannotDecode) {
  DiskAudio disk;
  auto a = std::make_shared<AudioStream>(4096), b = std::make_shared<AudioStream>(4096);
  // Two such streams sum to 1.5 and -1.5, which must clip to 32767 and -32767 exactly, hence the
  // zero tolerance below.
  auto loud = constant(500, 0.75f, -0.75f);
  a->write(loud.data(), 500);
  b->write(loud.data(), 500);
  AudioMixer::add(a);
  AudioMixer::add(b);
  drain(a);
  const uint8_t junk[] = "not a sound file at all, just text";
  EXPECT_THROW(AudioMixer::decode(junk, sizeof junk), brindle::Error);
  EXPECT_THROW(AudioMixer::decode(junk, 0), brindle::Error);
  auto out = disk.finish();
  EXPECT_EQ(countFrames(out, 32767, -32767, 0), 500u);
}
