#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "core/Convert.h"
#include "core/Record.h"
#include "platform/display/audio/AudioMixer.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/events/IOErrorEvent.h"
#include "platform/display/events/NetStatusEvent.h"
#include "platform/display/events/StageVideoEvent.h"
#include "platform/display/video/NetConnection.h"
#include "platform/display/video/NetStream.h"
#include "platform/display/video/StageVideo.h"
#include "platform/display/video/Video.h"
#include "platform/display/video/VideoFixture.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {
namespace {

using test::stepUntil;
using test::videoDir;

// The picture number of a frame of the test clip: where its bar begins, over 2.
int pictureOf(const std::function<uint32_t(int, int)>& pixel, int width, double scale = 1) {
  for (int x = 0; x < width; ++x) {
    uint32_t p = pixel(x, int(24 * scale));
    int luma = (((p >> 16) & 255) * 77 + ((p >> 8) & 255) * 150 + (p & 255) * 29) >> 8;
    if (luma > 128) return int(std::lround(x / scale / 2));
  }
  return -1;
}

int pictureOf(const VideoFrame& f) {
  return pictureOf([&](int x, int y) { return f.pixel(x, y); }, f.width());
}

class VideoStream : public ::testing::Test {
 protected:
  void SetUp() override {
    if (videoDir().empty()) GTEST_SKIP() << "ffmpeg is not installed: no test clip";
    connection = std::make_shared<NetConnection>();
    connection->connect(Value());
    stream = std::make_shared<NetStream>(connection);
    stream->addEventListener(NetStatusEvent::NET_STATUS, fn([this](const Value& e) {
                               auto info = e.as<NetStatusEvent>()->info;
                               codes.push_back(getMember(info, "code").toString());
                               descriptions.push_back(getMember(info, "description").toString());
                             }));
    stream->addEventListener(IOErrorEvent::IO_ERROR, fn([this](const Value& e) {
                               ioErrors.push_back(e.as<IOErrorEvent>()->text);
                             }));
    stream->client = Record::make({{"onMetaData", fn([this](const Value& info) { meta = info; })}});
  }
  void TearDown() override {
    if (stream) stream->close();
  }
  bool heard(const std::string& code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }
  bool waitFor(const std::string& code, double seconds = 5) {
    return stepUntil([&] { return heard(code); }, seconds);
  }
  std::string clip(const std::string& name = "clip.mp4") { return (videoDir() / name).string(); }

  NetConnectionPtr connection;
  NetStreamPtr stream;
  std::vector<std::string> codes, descriptions, ioErrors;
  Value meta;
};

TEST_F(VideoStream, PlaysPicturesOnTimeThroughAVideoAndStopsAtTheEnd) {
  auto video = std::make_shared<Video>(128, 96);  // twice the clip's size
  video->attachNetStream(stream);
  stream->play(clip());
  ASSERT_TRUE(waitFor("NetStream.Buffer.Full")) << ::testing::PrintToString(codes);
  EXPECT_EQ(codes.front(), "NetStream.Play.Start");
  EXPECT_NEAR(getMember(meta, "duration").toFloat(), 2.0, 0.05);
  EXPECT_EQ(getMember(meta, "width").toFloat(), 64);
  EXPECT_EQ(getMember(meta, "height").toFloat(), 48);
  EXPECT_NEAR(getMember(meta, "framerate").toFloat(), 10, 0.01);

  // At several moments the picture shown is the one of the stream's time, and it is drawn
  // where the video stands, scaled.
  for (double at : {0.35, 0.85, 1.45}) {
    SCOPED_TRACE(at);
    ASSERT_TRUE(stepUntil([&] { return stream->time() >= at; }));
    auto frame = stream->currentFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(pictureOf(*frame), int(std::lround(frame->time * 10)));
    EXPECT_NEAR(frame->time, stream->time(), 0.35);  // never far behind
    BitmapData canvas(128, 96, false, 0xFF000000);
    canvas.draw(Value(std::static_pointer_cast<Object>(video)));
    EXPECT_EQ(pictureOf([&](int x, int y) { return canvas.getPixel(x, y); }, 128, 2), pictureOf(*frame));
    EXPECT_EQ(video->videoWidth(), 64);
  }
  ASSERT_TRUE(waitFor("NetStream.Play.Stop"));
  EXPECT_EQ(pictureOf(*stream->currentFrame()), 19);  // the last picture stays
  EXPECT_NEAR(stream->time(), 2.0, 0.15);
  EXPECT_FALSE(heard("NetStream.Play.Failed"));
  EXPECT_TRUE(ioErrors.empty());
}

TEST_F(VideoStream, SeekShowsThePictureOfTheNewTimeWhilePausedAndPlaysOnAfterResume) {
  stream->play(clip());
  ASSERT_TRUE(waitFor("NetStream.Buffer.Full"));
  stream->pause();
  for (auto [to, picture] : {std::pair{1.23, 12}, std::pair{0.5, 5}, std::pair{0.0, 0}, std::pair{1.95, 19}}) {
    SCOPED_TRACE(to);
    codes.clear();
    stream->seek(to);
    ASSERT_TRUE(waitFor("NetStream.Seek.Notify"));
    stepUntil([] { return false; }, 0.05);  // the picture follows within a frame
    EXPECT_EQ(pictureOf(*stream->currentFrame()), picture);
    EXPECT_NEAR(stream->time(), to, 1e-6);  // paused: the clock stands
  }
  stream->seek(1.0);
  ASSERT_TRUE(waitFor("NetStream.Seek.Notify"));
  stream->resume();
  EXPECT_TRUE(waitFor("NetStream.Unpause.Notify"));
  ASSERT_TRUE(waitFor("NetStream.Play.Stop", 4));
  EXPECT_GE(stream->time(), 1.9);
  stream->seek(std::nan(""));
  EXPECT_TRUE(waitFor("NetStream.Seek.InvalidTime"));
}

// Broken and missing files end in an error naming the file and the reason, never in a crash
// (the sanitizer build runs the decoder over each); a whole file whose sound outlasts its
// pictures is not taken for a cut one.
TEST_F(VideoStream, BrokenFilesReportTheFileAndTheReason) {
  std::string whole = test::readAll(clip());
  std::string tail = test::readAll(clip("tail.mp4"));
  std::string corrupt = whole;
  for (size_t i = corrupt.size() / 3; i < corrupt.size(); i += 97) corrupt[i] = char(corrupt[i] ^ 0x5A);
  test::writeAll(videoDir() / "half.mp4", whole.substr(0, whole.size() / 2));
  test::writeAll(videoDir() / "nomoov.mp4", tail.substr(0, tail.size() / 2));
  test::writeAll(videoDir() / "corrupt.mp4", corrupt);
  test::writeAll(videoDir() / "text.mp4", "this is not a video\n");
  test::writeAll(videoDir() / "empty.mp4", "");
  struct Case {
    const char* file;
    const char* code;  // null: may play what it can, but must end
    const char* reason;
  };
  for (const Case& c : {Case{"missing.mp4", "NetStream.Play.StreamNotFound", "No such file"},
                        Case{"empty.mp4", "NetStream.Play.Failed", ""},
                        Case{"text.mp4", "NetStream.Play.Failed", "Invalid data"},
                        Case{"nomoov.mp4", "NetStream.Play.Failed", ""},
                        Case{"half.mp4", "NetStream.Play.Failed", "ends early"},
                        Case{"corrupt.mp4", nullptr, ""},
                        Case{"longsound.mp4", "NetStream.Play.Stop", ""}}) {
    SCOPED_TRACE(c.file);
    codes.clear();
    descriptions.clear();
    ioErrors.clear();
    stream->play(clip(c.file));
    ASSERT_TRUE(stepUntil([&] {
      return heard("NetStream.Play.Failed") || heard("NetStream.Play.StreamNotFound") || heard("NetStream.Play.Stop");
    }, 8));
    if (!c.code) continue;
    EXPECT_TRUE(heard(c.code)) << ::testing::PrintToString(codes) << ::testing::PrintToString(descriptions);
    if (std::string(c.code) == "NetStream.Play.Stop") {  // whole, however its parts end
      EXPECT_TRUE(ioErrors.empty());
      continue;
    }
    EXPECT_FALSE(heard("NetStream.Play.Stop"));
    ASSERT_EQ(ioErrors.size(), 1u);
    EXPECT_NE(ioErrors[0].find(c.file), std::string::npos) << ioErrors[0];
    EXPECT_NE(ioErrors[0].find(c.reason), std::string::npos) << ioErrors[0];
    EXPECT_EQ(descriptions.back(), ioErrors[0]);
  }
  codes.clear();
  stream->play("rtmp://example.com/live");
  EXPECT_TRUE(waitFor("NetStream.Play.Failed"));
  EXPECT_NE(descriptions.back().find("unsupported protocol"), std::string::npos);
}

TEST_F(VideoStream, PlayNeedsAConnectedConnectionAndAName) {
  auto unconnected = std::make_shared<NetStream>(std::make_shared<NetConnection>());
  EXPECT_THROW(unconnected->play(Value("clip.mp4")), std::exception);
  EXPECT_THROW(stream->play(Value()), std::exception);
  auto server = std::make_shared<NetConnection>();
  server->connect(Value("rtmp://example.com/app"));
  EXPECT_FALSE(server->connected());
}

// The sound is decoded, resampled to the mixer's rate and played only while the clock runs.
// The test takes the stream out of the mix to read it itself.
TEST_F(VideoStream, SoundReachesTheMixerAtItsRate) {
  stream->play(clip());
  AudioStreamPtr sound = stream->sound();
  ASSERT_TRUE(sound);
  EXPECT_TRUE(AudioMixer::contains(sound));
  AudioMixer::remove(sound);
  ASSERT_TRUE(waitFor("NetStream.Buffer.Full"));
  ASSERT_TRUE(stepUntil([&] { return sound->queuedFrames() > 4410; }));
  std::vector<float> out(2 * 4410);
  sound->render(out.data(), 4410);
  // A 440 Hz tone: 44 rising zero crossings in 0.1 s, on both speakers.
  int crossings = 0;
  float peak = 0;
  for (size_t i = 2; i < out.size(); i += 2) {
    if (out[i - 2] < 0 && out[i] >= 0) ++crossings;
    peak = std::max(peak, std::abs(out[i + 1]));
  }
  EXPECT_NEAR(crossings, 44, 3);
  EXPECT_NEAR(peak, 0.125 * 0.7071, 0.01);  // the tone at 1/8, upmixed to both at -3 dB
  stream->pause();
  ASSERT_TRUE(waitFor("NetStream.Pause.Notify"));
  stepUntil([] { return false; }, 0.05);
  sound->render(out.data(), 441);
  EXPECT_EQ(*std::max_element(out.begin(), out.begin() + 882), 0.0f);  // paused: silence
  stream->setVolume(0.5);
  EXPECT_NEAR(sound->gains().ll, 0.5, 1e-6);
  auto playing = std::make_shared<NetStream>(connection);
  playing->play(clip());
  ASSERT_TRUE(AudioMixer::contains(playing->sound()));
  auto second = playing->sound();
  playing->close();
  EXPECT_FALSE(AudioMixer::contains(second));  // closed: out of the mix
}

TEST_F(VideoStream, StageVideoDrawsBelowTheDisplayListAndReportsSoftwareRendering) {
  auto stage = Lib::stage();
  auto plane = stage->stageVideos->at(0).as<StageVideo>();
  ASSERT_TRUE(plane);
  std::vector<std::string> states;
  auto listener = fn([&](const Value& e) { states.push_back(e.as<StageVideoEvent>()->status); });
  plane->addEventListener(StageVideoEvent::RENDER_STATE, listener);
  plane->setViewPort(std::make_shared<Rectangle>(10, 20, 64, 48));
  plane->attachNetStream(stream);
  stream->play(clip());
  stream->pause();
  stream->seek(1.0);
  ASSERT_TRUE(waitFor("NetStream.Seek.Notify"));
  stepUntil([] { return false; }, 0.05);
  EXPECT_EQ(states, std::vector<std::string>{"software"});
  Lib::renderNow();
  EXPECT_EQ(pictureOf([&](int x, int y) { return Lib::pixel(x + 10, y + 20); }, 64), 10);
  EXPECT_EQ(plane->videoWidth(), 64);
  StageVideo::releaseAll(*stage);  // the teardown's step
  EXPECT_EQ(plane->viewPort()->width, 0);
  Lib::renderNow();
  EXPECT_EQ(Lib::pixel(40, 44), uint32_t(stage->color & 0xFFFFFF));
  plane->removeEventListener(StageVideoEvent::RENDER_STATE, listener);
}

// Commands arrive at every moment of the decoder thread's work: while opening, decoding ahead,
// seeking and waiting; the stream ends each old play cleanly and the last one plays to its end.
TEST_F(VideoStream, DecoderThreadTakesCommandsAtAnyMoment) {
  for (int i = 0; i < 12; ++i) {
    stream->play(clip());
    for (int k = 0; k < i % 4; ++k) Lib::step();
    if (i % 2) stream->pause();
    stream->seek(0.15 * i);
    if (i % 3 == 0) stream->resume();
    (void)stream->time();
    if (i % 5 == 4) stream->close();
  }
  codes.clear();
  stream->play(clip());
  stream->seek(1.7);
  ASSERT_TRUE(waitFor("NetStream.Play.Stop"));
  EXPECT_EQ(pictureOf(*stream->currentFrame()), 19);
}

// A server that takes the connection and never answers: closing the stream breaks off the read.
TEST_F(VideoStream, ClosingAStreamWaitingOnASilentServerReturnsAtOnce) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  listen(s, 4);
  stream->play("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/clip.mp4");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto before = std::chrono::steady_clock::now();
  stream->close();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  EXPECT_FALSE(heard("NetStream.Play.Start"));
  close(s);
}

}  // namespace
}  // namespace brindle::display
