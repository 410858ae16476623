/*
 * Tests sound from scripts on SDL's disk driver, which writes samples to a file instead of a
 * device. The first test runs a project in the real binary, then compares the printed lines and
 * counts sample frames in the written file. The second stays in the test process, steps the
 * display library itself until a sound plays, and then ends the instance to see the sound closed
 * and its source gone.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/ProjectRun.h"
#include "host/InstanceRecord.h"
#include "host/ScriptHarness.h"
#include "platform/display/audio/AudioMixer.h"
#include "platform/display/media/Sound.h"
#include "platform/display/window/Lib.h"
#include "platform/display/audio/DiskAudio.h"
#include "platform/display/media/SoundFiles.h"

using test::countFrames;
using test::ProjectRun;
using test::SoundFiles;

// A script plays sounds through the real binary on SDL's disk driver; the test reads what was
// printed and listens to what was written.
TEST(LuaMediaAudioProject, ScriptsLoadPlayLoopAndEndTheirSounds) {
  ProjectRun run("sound");
  SoundFiles files;
  auto copy = [&](const std::string& made, const char* name) {
    std::filesystem::copy_file(made, run.dir() / name);
  };
  // 4410 frames last 100 ms at 44100 Hz, the "length 100" expected below. At two channels of two
  // bytes they take 17640 bytes, and with the 44 bytes of a plain WAV header the file has 17684.
  copy(files.wav("dc.wav", {{4410, 8192, 8192}}), "dc.wav");
  copy(files.wav("long.wav", {{44100, 5000, 5000}}), "long.wav");
  // Bytes that are no audio format, for the error of a file that exists but cannot be decoded;
  // missing.ogg is never copied.
  copy(files.write("garbage.ogg", std::vector<uint8_t>(64, 'g')), "garbage.ogg");
  // The binary inherits both SDL variables from the environment, so they are set before the start
  // and removed after it has ended. The file is read only after the wait, when nothing is being
  // written to it any more.
  std::string out = (run.dir() / "out.raw").string();
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  run.start();
  int code = run.wait(20);
  ::unsetenv("SDL_AUDIODRIVER");
  ::unsetenv("SDL_DISKAUDIOFILE");
  std::string printed = run.output();
  ASSERT_EQ(code, 3) << printed;
  for (const std::string& line : {
           std::string("classes true true soundComplete id3"),
           std::string(": Cannot decode the sound data: Unrecognized audio format"),
           "ioError Cannot load sound missing.ogg: File not found: " + run.dir().string(),
           std::string("ioError Cannot load sound garbage.ogg: "),
           std::string("length 100 bytes 17684/17684"),
           std::string("master 1.0 0.0"),
           std::string("complete 100"),
           std::string("looping true"),
       }) {
    EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
  }
  EXPECT_EQ(printed.find("Close sound error"), std::string::npos) << printed;
  auto samples = SoundFiles::read(out);
  // Two bytes make one 16-bit sample. They are copied with memcpy because a byte buffer may not
  // simply be read as int16_t.
  std::vector<int16_t> pcm(samples.size() / 2);
  std::memcpy(pcm.data(), samples.data(), pcm.size() * 2);
  // The source level 8192 at half volume is 4096 on the left and 0 on the right. Two plays of 4410
  // frames give 8820.
  EXPECT_EQ(countFrames(pcm, 4096, 0), 2 * 4410u);  // half volume, full left, twice
  EXPECT_GT(countFrames(pcm, 5000, 5000), 0u);
}

namespace {

using namespace brindle;

// Every sound made through `new` is the instance's until its end, which closes it and stops
// what it plays.
TEST(LuaMediaAudio, SoundsAreListedAndClosedWithTheirInstance) {
  SoundFiles files;
  std::string file = files.wav("long.wav", {{44100, 5000, 5000}});
  test::DiskAudio disk;
  // Held by pointer so that the test can end the instance in the middle and still look at what is
  // left.
  auto h = std::make_unique<test::ScriptHarness>();
  auto sounds = h->instance->get(hlua::InstanceRecord::SOUNDS).array();
  h->run("a = Lib.Media.Audio.Sound.new() b = Lib.Media.Audio.Sound.new('" + file + "') "
         "b:addEventListener('complete', function() channel = b:play(0, 5) end)");
  ASSERT_EQ(sounds->size(), 2u);
  // Keeps a reference of its own, since `closed` is asked after the instance has ended.
  auto b = sounds->at(1).as<display::Sound>();
  // Nothing else advances the display library here, so the condition steps it on each try. The
  // complete event then reaches the script's listener, whose play adds the one source.
  ASSERT_TRUE(test::DiskAudio::waitFor([&] {
    display::Lib::step();
    return display::AudioMixer::sourceCount() == 1;
  }));
  // Lua's `and` passes on the length if the position is valid and false otherwise. 44100 frames
  // are 1000 ms.
  EXPECT_EQ(h->run("return channel.position >= 0 and b.length").toFloat(), 1000.0);
  EXPECT_EQ(h->run("return pcall(a.play, a)").toBool(), false);  // nothing loaded
  // The master transform is set whole and read as a copy.
  EXPECT_EQ(h->run("local M = Lib.Media.Audio.SoundMixer "
                   "M.soundTransform = Lib.Media.Audio.SoundTransform.new(0.25, 0.5) "
                   "local t = M.soundTransform t.volume = 1 "
                   "local v = M.soundTransform.volume M.soundTransform = nil "
                   "return v + M.soundTransform.volume").toFloat(), 1.25);
  h.reset();  // ends the instance
  EXPECT_TRUE(b->closed());
  EXPECT_EQ(display::AudioMixer::sourceCount(), 0u);
}

}  // namespace
