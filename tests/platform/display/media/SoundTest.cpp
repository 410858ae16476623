/*
 * Checks loading, decoding and playing of sounds by examining what comes out of the mixer. Most
 * playback tests write WAV files of constant levels, play them while a DiskAudio object exists,
 * then count the output frames that hold exactly the expected left and right values. The output
 * runs on its own, but events reach listeners only while Lib::step() is called, hence the waiting
 * helpers. Further tests cover compressed formats, tags, raw samples from byte arrays, broken
 * files and loading over HTTP.
 */
#include "platform/display/media/Sound.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/Convert.h"
#include "platform/display/audio/AudioMixer.h"
#include "platform/display/audio/DiskAudio.h"
#include "platform/display/events/IOErrorEvent.h"
#include "platform/display/media/SoundFiles.h"
#include "platform/display/media/SoundMixer.h"
#include "platform/display/window/Lib.h"

// Passed to posix_spawnp, so that the server process gets this process's environment.
extern char** environ;

namespace brindle::display {
namespace {

using test::countFrames;
using test::DiskAudio;
using test::SoundFiles;
using Part = SoundFiles::Part;

// Frames in a second, so a part of kRate frames lasts exactly one second.
constexpr size_t kRate = AudioMixer::RATE;

// Runs frames until `done` holds (bounded), so that posted events arrive.
bool stepUntil(const std::function<bool()>& done, double seconds = 5) {
  // The step comes before the check, so an event sent by a step counts in the same round. False
  // means that the time ran out.
  return DiskAudio::waitFor([&] {
    Lib::step();
    return done();
  }, seconds);
}

// Records the events of a sound or a channel. The listeners keep a pointer to this object, so it
// must stay in place and outlive whatever can still send to it.
struct Heard {
  std::vector<std::string> events;
  std::string ioError;
  uint64_t completedAt = 0;  // the mixer's clock at "soundComplete"
  void listen(EventDispatcher& d) {
    for (const char* type : {"open", "progress", "id3", "complete", "ioError", "soundComplete"}) {
      d.addEventListener(type, fn([this](const Value& e) {
        auto event = e.as<Event>();
        events.push_back(event->type);
        // Read when the event is handled, which is later than the frame at which the channel
        // itself ended.
        if (event->type == "soundComplete") completedAt = AudioMixer::framesMixed();
        if (auto io = std::dynamic_pointer_cast<IOErrorEvent>(event)) ioError = io->text;
      }));
    }
  }
  bool saw(const std::string& type) const { return std::find(events.begin(), events.end(), type) != events.end(); }
};

// Loads a sound and waits for "complete" or "ioError". The sound is returned in both cases, so a
// caller that cares about failure looks at heard->ioError. The listeners are added before load(),
// or early events could be missed.
SoundPtr loaded(const std::string& file, Heard* heard = nullptr) {
  auto sound = std::make_shared<Sound>();
  if (heard) heard->listen(*sound);
  bool done = false;
  sound->addEventListener("complete", fn([&done](const Value&) { done = true; }));
  sound->addEventListener("ioError", fn([&done](const Value&) { done = true; }));
  sound->load(file);
  EXPECT_TRUE(stepUntil([&] { return done; })) << file;
  return sound;
}

TEST(Sound, PlaysWithItsTransformAtTheRightLengthAndTellsTheEndInTime) {
  SoundFiles files;
  // 4410 frames at 44100 a second are 100 ms. Opposite signs left and right would show swapped
  // channels.
  auto sound = loaded(files.wav("dc.wav", {{4410, 8192, -8192}}));
  EXPECT_NEAR(sound->length(), 100, 0.01);
  DiskAudio disk;
  Heard heard;
  uint64_t playedAt = AudioMixer::framesMixed();  // read first: a buffer may go out meanwhile
  auto channel = sound->play(0, 0, std::make_shared<SoundTransform>(0.5, 0.5));
  heard.listen(*channel);
  ASSERT_TRUE(stepUntil([&] { return heard.saw("soundComplete"); }));
  // Complete on the output's clock when the last frame went out: the sound's length after the
  // play, plus at most the buffer it waited for to start; heard on the main thread after that.
  uint64_t ended = channel->completedAtFrame();
  // The lower limit holds because the clock was read before play(); the upper one allows a wait of
  // at most one buffer before the sound starts.
  EXPECT_GE(ended - playedAt, 4410u);
  EXPECT_LE(ended - playedAt, 4410u + AudioMixer::BUFFER_FRAMES);
  EXPECT_GE(heard.completedAt, ended);
  EXPECT_NEAR(channel->position(), 100, 0.01);
  EXPECT_FALSE(channel->playing());
  auto out = disk.finish();
  // Volume 0.5, pan 0.5: the left speaker at a quarter, the right at half.
  EXPECT_EQ(countFrames(out, 2048, -4096), 4410u);
  // No frame may go out at the file's own level, so the transform has to apply from the first
  // frame on.
  EXPECT_EQ(countFrames(out, 8192, -8192), 0u);
}

TEST(Sound, MixesSoundsAndAppliesTheMasterTransform) {
  SoundFiles files;
  auto a = loaded(files.wav("a.wav", {{4410, 8192, 8192}}));
  auto b = loaded(files.wav("b.wav", {{2205, 4096, 4096}}));
  DiskAudio disk;
  // The master transform works on the finished mix: with both sounds playing, the left is (8192 +
  // 4096) / 2 = 6144 and the right stays 12288.
  auto master = std::make_shared<SoundTransform>(1, 0);
  master->leftToLeft = 0.5;  // the left speaker at half
  SoundMixer::setSoundTransform(master);
  auto ca = a->play(0, 0, nullptr);
  auto cb = b->play(0, 0, nullptr);
  ASSERT_TRUE(stepUntil([&] { return !ca->playing() && !cb->playing(); }));
  // The master transform is static and would also apply to the tests after this one, so it is
  // reset once both channels have ended.
  SoundMixer::setSoundTransform(nullptr);
  auto out = disk.finish();
  // The short one plays inside the long one: their sum while both play, the long one after.
  EXPECT_EQ(countFrames(out, (8192 + 4096) / 2, 8192 + 4096), 2205u);
  // The long sound has 4410 frames, and 2205 of them were shared with the short one.
  EXPECT_EQ(countFrames(out, 8192 / 2, 8192), 2205u);
}

TEST(Sound, LoopsFromTheStartTimeAndStopCutsTheOutput) {
  SoundFiles files;
  // 50 ms at one level, then 50 ms at another: a start time of 50 ms plays only the second.
  auto halves = loaded(files.wav("halves.wav", {{2205, 1000, 1000}, {2205, 3000, 3000}}));
  auto longer = loaded(files.wav("long.wav", {{kRate, 5000, 5000}}));
  DiskAudio disk;
  Heard heard;
  // Three passes, each starting at 50 ms and not at 0. So the first level is never heard and the
  // second lasts 3 * 2205 frames.
  auto looped = halves->play(50, 3, nullptr);
  heard.listen(*looped);
  ASSERT_TRUE(stepUntil([&] { return heard.saw("soundComplete"); }));
  // The end is told once for the whole play, not after each pass.
  EXPECT_EQ(std::count(heard.events.begin(), heard.events.end(), "soundComplete"), 1);

  Heard cut;
  auto channel = longer->play(0, 0, nullptr);
  cut.listen(*channel);
  // Waits without stepping: the position moves with the output, not with the frames of the main
  // thread.
  ASSERT_TRUE(DiskAudio::waitFor([&] { return channel->position() >= 100; }));
  EXPECT_GT(channel->leftPeak(), 0.14);  // 5000 / 32768
  EXPECT_LT(channel->leftPeak(), 0.16);
  channel->stop();
  // Read after stop(), when the position no longer moves, so that it can be compared with the
  // frames counted below.
  double stoppedAt = channel->position();
  channel->stop();  // a second stop does nothing
  EXPECT_EQ(channel->position(), stoppedAt);
  EXPECT_EQ(channel->leftPeak(), 0);
  uint64_t at = AudioMixer::framesMixed();
  // More than four further buffers go out, with steps in between. Sound left over after the stop
  // would be in the output, and a wrongly posted "soundComplete" would have arrived.
  ASSERT_TRUE(stepUntil([&] { return AudioMixer::framesMixed() > at + 4 * AudioMixer::BUFFER_FRAMES; }));
  auto out = disk.finish();
  EXPECT_EQ(countFrames(out, 1000, 1000), 0u);
  EXPECT_EQ(countFrames(out, 3000, 3000), 3 * 2205u);
  // What was heard of the long one is what its position says, to a buffer.
  double heardMs = static_cast<double>(countFrames(out, 5000, 5000)) * 1000 / kRate;
  // The mixer works in whole buffers, so the two may differ by the length of one, plus 0.1 ms for
  // rounding.
  EXPECT_NEAR(heardMs, stoppedAt, 1000.0 * AudioMixer::BUFFER_FRAMES / kRate + 0.1);
  // The file lasts a second; less than half of it shows that stop() cut it short.
  EXPECT_LT(heardMs, 500);
  EXPECT_FALSE(cut.saw("soundComplete"));
}

TEST(Sound, StopAllAndCloseStopEveryChannel) {
  SoundFiles files;
  auto sound = loaded(files.wav("long.wav", {{kRate, 5000, 5000}}));
  DiskAudio disk;
  Heard heard;
  auto one = sound->play(0, 0, nullptr), two = sound->play(0, 0, nullptr);
  heard.listen(*one);
  // Makes sure that the channel is really being mixed before it is stopped.
  ASSERT_TRUE(DiskAudio::waitFor([&] { return one->position() > 20; }));
  SoundMixer::stopAll();
  // The sources are gone as soon as stopAll() returns, without waiting for a frame.
  EXPECT_EQ(AudioMixer::sourceCount(), 0u);
  auto three = sound->play(0, 0, nullptr);
  ASSERT_TRUE(DiskAudio::waitFor([&] { return three->position() > 20; }));
  // close() ends the sound's channels and gives up its data too: play() then throws and the length
  // is 0. A second close() is allowed.
  sound->close();
  sound->close();
  EXPECT_FALSE(three->playing());
  EXPECT_EQ(AudioMixer::sourceCount(), 0u);
  EXPECT_THROW(sound->play(0, 0, nullptr), Error);
  EXPECT_EQ(sound->length(), 0);
  // Gives a wrongly posted "soundComplete" the chance to arrive before its absence is checked.
  for (int i = 0; i < 5; ++i) Lib::step();
  EXPECT_FALSE(heard.saw("soundComplete"));
  EXPECT_FALSE(one->playing());
}

TEST(Sound, DecodesEveryFormatAndReadsItsTags) {
  SoundFiles files;
  ASSERT_TRUE(files.tones(0.2));
  struct Case {
    const char* file;
    bool tagged;
    double slack;  // ms of encoder padding the format may add
  } cases[] = {{"tone.wav", false, 0.1}, {"tone.ogg", true, 1}, {"tone.flac", true, 0.1}, {"tone.mp3", true, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Heard heard;
    auto sound = loaded(files.path(c.file), &heard);
    EXPECT_EQ(heard.ioError, "");
    EXPECT_NEAR(sound->length(), 200, c.slack);
    auto size = std::filesystem::file_size(files.path(c.file));
    EXPECT_EQ(sound->bytesTotal(), size);
    EXPECT_EQ(sound->bytesLoaded(), size);
    if (c.tagged) {
      // The order counts: tags are announced after the progress and before "complete". A file
      // without tags sends no "id3" at all.
      EXPECT_EQ(heard.events, (std::vector<std::string>{"open", "progress", "id3", "complete"}));
      EXPECT_EQ(sound->id3()->songName, Value("Song"));
      EXPECT_EQ(sound->id3()->artist, Value("Ann"));
      EXPECT_EQ(sound->id3()->album, Value("Tape"));
    } else {
      EXPECT_EQ(heard.events, (std::vector<std::string>{"open", "progress", "complete"}));
    }
    // The same bytes from a byte array, at the call.
    auto bytes = std::make_shared<ByteArray>(SoundFiles::read(files.path(c.file)));
    auto again = std::make_shared<Sound>();
    again->loadCompressedDataFromByteArray(*bytes, bytes->length());
    // No step is run here, as this call decodes before it returns. The length must agree exactly,
    // encoder padding included.
    EXPECT_EQ(again->length(), sound->length());
  }
}

TEST(Sound, PcmFromAByteArray) {
  ByteArray pcm;
  // Must match the byte order the samples are read in, and be set before the first write.
  pcm.littleEndian = true;
  for (int i = 0; i < 11025; ++i) {  // half a second of mono at 22050 Hz
    pcm.writeFloat(0.25);
  }
  pcm.setPosition(0);
  auto sound = std::make_shared<Sound>();
  // 11025 samples of one channel at 22050 a second last 500 ms.
  sound->loadPCMFromByteArray(pcm, 11025, "float", false, 22050);
  EXPECT_NEAR(sound->length(), 500, 0.1);
  ByteArray out;
  out.littleEndian = true;
  // Asks for 10 frames from frame 100 and gets back the number written. The position of out then
  // stands after them and has to be set to 0 before reading.
  EXPECT_EQ(sound->extract(out, 10, 100), 10);
  out.setPosition(0);
  EXPECT_NEAR(out.readFloat(), 0.25, 1e-3);
  EXPECT_NEAR(out.readFloat(), 0.25, 1e-3);
  // An unknown sample format and a rate of 0 are refused.
  EXPECT_THROW(sound->loadPCMFromByteArray(pcm, 10, "double", true, 44100), Error);
  EXPECT_THROW(sound->loadPCMFromByteArray(pcm, 10, "float", true, 0), Error);
  ByteArray big;
  // Four bytes for each of the 16 << 20 floats, so the data is all there and the refusal concerns
  // the size of the result.
  big.setLength(64 << 20);  // 16 M mono floats at 1000 Hz would be 706 M frames at 44100
  EXPECT_THROW(sound->loadPCMFromByteArray(big, 16 << 20, "float", false, 1000), Error);
  EXPECT_NEAR(sound->length(), 500, 0.1);  // the sound it had stays
}

// Broken and foreign files: an "ioError" naming the file and the reason, never a crash; the
// same bytes from a byte array raise the error at the call.
TEST(Sound, BrokenFilesGiveAnIOErrorNamingTheFileAndTheReason) {
  SoundFiles files;
  ASSERT_TRUE(files.tones(0.3));
  // Keeps the given share of a file from its start. The WAV tone has 0.3 * 44100 frames of 4
  // bytes, 52920 in all, so 0.005 leaves about 264 bytes: a header and very little sound.
  auto cut = [&files](const char* from, const char* to, double keep) {
    auto bytes = SoundFiles::read(files.path(from));
    bytes.resize(static_cast<size_t>(static_cast<double>(bytes.size()) * keep));
    return files.write(to, bytes);
  };
  // Changes every seventh byte after the first eighth of the file. XOR with a value other than
  // zero always alters the byte, and the untouched start keeps the look of its format.
  auto flip = [&files](const char* from, const char* to) {
    auto bytes = SoundFiles::read(files.path(from));
    for (size_t i = bytes.size() / 8; i < bytes.size(); i += 7) bytes[i] ^= 0x5A;
    return files.write(to, bytes);
  };
  // A PNG start under a .wav name: the format is recognized by content, not by the file's ending.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  struct Case {
    std::string file;
    const char* reason;  // a part of the message
  } cases[] = {
      {files.path("missing.ogg"), "File not found"},
      {files.write("empty.wav", {}), "empty"},
      {files.write("text.mp3", std::vector<uint8_t>(100, 'x')), "Unrecognized audio format"},
      {files.write("image.wav", png), "Unrecognized audio format"},
      {cut("tone.wav", "header.wav", 0.005), "truncated"},
      {cut("tone.wav", "half.wav", 0.5), "truncated"},
      {cut("tone.ogg", "head.ogg", 0.1), ""},
      {cut("tone.ogg", "half.ogg", 0.6), ""},
      {cut("tone.flac", "head.flac", 0.02), ""},
      {cut("tone.flac", "half.flac", 0.5), "truncated"},
      {cut("tone.mp3", "half.mp3", 0.5), "truncated"},
      {flip("tone.ogg", "flipped.ogg"), ""},
      {flip("tone.flac", "flipped.flac"), ""},
      {flip("tone.mp3", "flipped.mp3"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Heard heard;
    auto sound = loaded(c.file, &heard);
    EXPECT_NE(heard.ioError.find("Cannot load sound " + c.file + ": "), std::string::npos) << heard.ioError;
    // An empty reason is found in any text, so those rows check only that the message names the
    // file.
    EXPECT_NE(heard.ioError.find(c.reason), std::string::npos) << heard.ioError;
    EXPECT_FALSE(heard.saw("complete"));
    // A sound that failed to load cannot be played.
    EXPECT_THROW(sound->play(0, 0, nullptr), Error);
    // For the missing file, read() returns no bytes, so that row tests an empty array here, which
    // must be refused as well.
    auto bytes = std::make_shared<ByteArray>(SoundFiles::read(c.file));
    EXPECT_THROW(std::make_shared<Sound>()->loadCompressedDataFromByteArray(*bytes, bytes->length()), Error);
  }
}

TEST(Sound, AChannelPlayedWhileLoadingStartsOnceLoaded) {
  SoundFiles files;
  auto file = files.wav("dc.wav", {{2205, 7000, 7000}});
  DiskAudio disk;
  auto sound = std::make_shared<Sound>();
  sound->load(file);
  // A sound that is already loading refuses another load, and the first one goes on undisturbed.
  EXPECT_THROW(sound->load(file), Error);
  // No step has run since load(), so "complete" has not been sent yet. The channel must wait for
  // the data and then play both passes in full, 2 * 2205 frames.
  auto channel = sound->play(0, 2, nullptr);
  Heard heard;
  heard.listen(*channel);
  ASSERT_TRUE(stepUntil([&] { return heard.saw("soundComplete"); }));
  auto out = disk.finish();
  EXPECT_EQ(countFrames(out, 7000, 7000), 2 * 2205u);
}

}  // namespace
}  // namespace brindle::display

namespace brindle::display {
namespace {

// Python's file server on 127.0.0.1, serving `dir` on a port the OS picks; ended by its pid.
class FileServer {
 public:
  // Starts the server with its standard output joined to a pipe and reads the port number from
  // there. Any failure leaves the port at 0, which the test checks.
  explicit FileServer(const std::string& dir) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The handler serves the current folder, so the child changes into dir before Python starts.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    // Port 0 lets the system choose a free one. Output to a pipe is buffered, so without the flush
    // the number would stay inside Python and the parent would wait for it forever.
    std::string code =
        "import http.server as h, sys\n"
        "class Quiet(h.SimpleHTTPRequestHandler):\n"
        "    def log_message(self, *a): pass\n"
        "s = h.ThreadingHTTPServer(('127.0.0.1', 0), Quiet)\n"
        "print(s.server_address[1], flush=True)\n"
        "s.serve_forever()\n";
    // argv needs pointers to writable characters, hence arrays instead of string literals.
    char python[] = "python3", dashC[] = "-c";
    char* argv[] = {python, dashC, code.data(), nullptr};
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // This side's write end has to be closed by now. Otherwise a child that dies without printing
    // would leave fscanf waiting, as the pipe would never reach its end.
    FILE* in = ::fdopen(fds[0], "r");
    // Waits until the server prints its port. By then its socket is listening, so a request sent
    // straight after construction is accepted.
    if (pid_ > 0 && in && std::fscanf(in, "%d", &port) != 1) port = 0;
    if (in) std::fclose(in);
  }
  ~FileServer() {
    // With a pid of -1, kill would signal every process it may reach, so a server that never
    // started is skipped. Otherwise waitpid collects the ended child, which would remain as a
    // zombie.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  int port = 0;

 private:
  pid_t pid_ = -1;
};

TEST(Sound, LoadsOverHttp) {
  SoundFiles files;
  ASSERT_TRUE(files.tones(0.2));
  // Declared after files, so it is destroyed first: the server has ended before its folder is
  // removed.
  FileServer server(files.path(""));
  ASSERT_GT(server.port, 0);
  std::string base = "http://127.0.0.1:" + std::to_string(server.port) + "/";
  Heard heard;
  auto sound = loaded(base + "tone.ogg", &heard);
  EXPECT_EQ(heard.ioError, "");
  EXPECT_NEAR(sound->length(), 200, 1);
  EXPECT_EQ(sound->bytesLoaded(), std::filesystem::file_size(files.path("tone.ogg")));
  EXPECT_EQ(sound->id3()->artist, Value("Ann"));
  EXPECT_TRUE(heard.saw("open") && heard.saw("progress") && heard.saw("id3"));
  Heard missing;
  // The 404 must come as an ioError with the full URL and the status, since loaded() waits for
  // that event too.
  loaded(base + "nothing.ogg", &missing);
  EXPECT_NE(missing.ioError.find("Cannot load sound " + base + "nothing.ogg: HTTP status 404"), std::string::npos)
      << missing.ioError;
}

}  // namespace
}  // namespace brindle::display
