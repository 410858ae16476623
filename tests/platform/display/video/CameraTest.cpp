/*
 * Tests camera lookup and capture at three levels: a made-up folder without real devices, whatever
 * devices the machine has, and a loopback device fed by ffmpeg. The first needs no hardware, the
 * second compares the camera list with the capture layer, and the third is skipped without a
 * loopback device. Cameras are shared objects, one per device, and capture lasts only while a
 * video shows them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/Convert.h"
#include "platform/display/events/StatusEvent.h"
#include "platform/display/video/Camera.h"
#include "platform/display/video/V4L2Capture.h"
#include "platform/display/video/Video.h"
#include "platform/display/video/VideoFixture.h"

// POSIX leaves it to the program to declare this; it hands the test's environment to the spawned
// process.
extern char** environ;

namespace brindle::display {
namespace {

// Looks for capture devices in a folder of its own for the test's time.
class DeviceFolder {
 public:
  // The process id in the name keeps parallel runs apart. The old search folder is saved before it
  // is replaced, so the destructor can put it back.
  DeviceFolder() {
    dir_ = std::filesystem::temp_directory_path() / ("brindle-dev-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "video1");  // a folder, not a device
    std::ofstream(dir_ / "video0") << "not a device";      // a plain file
    std::ofstream(dir_ / "videoX") << "";
    saved_ = Camera::deviceDirectory;
    Camera::deviceDirectory = dir_.string();
  }
  ~DeviceFolder() {
    Camera::deviceDirectory = saved_;
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path dir_;
  std::string saved_;
};

TEST(VideoCamera, WithoutACaptureDeviceNothingIsSupportedAndNothingFails) {
  DeviceFolder folder;
  EXPECT_FALSE(Camera::isSupported());
  EXPECT_EQ(Camera::names()->size(), 0u);
  // Covers no name, an index, a device file's name, an empty name and a number far out of range.
  for (const Value& name : {Value(), Value("0"), Value("video0"), Value(""), Value("99999999")}) {
    EXPECT_EQ(Camera::getCamera(name), nullptr) << name.toString();
  }
  Camera::releaseAll();  // the teardown's step with no camera
  Video video;
  video.attachCamera(nullptr);
  EXPECT_EQ(video.videoWidth(), 0);
}

TEST(VideoCamera, TheMachinesDevicesAreListedConsistently) {
  auto devices = V4L2Capture::devices();
  EXPECT_EQ(Camera::isSupported(), !devices.empty());
  auto names = Camera::names();
  // Stops the test on a mismatch, because names->at(0) below relies on equal sizes.
  ASSERT_EQ(names->size(), devices.size());
  if (devices.empty()) {
    EXPECT_EQ(Camera::getCamera(Value()), nullptr);
    return;
  }
  auto first = Camera::getCamera(Value());
  ASSERT_TRUE(first);
  EXPECT_EQ(first, Camera::getCamera(Value("0")));  // one object per device
  EXPECT_EQ(first->name(), names->at(0).toString());
  // Indexes start at 0, so the device count is one past the last valid index.
  EXPECT_EQ(Camera::getCamera(Value(std::to_string(devices.size()))), nullptr);
}

// Capture through a loopback device that ffmpeg feeds with a test picture; only where the
// machine has v4l2loopback loaded.
TEST(VideoCamera, CapturesFromALoopbackDevice) {
  std::string device;
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    std::string sys = "/sys/class/video4linux/" + entry.path().filename().string() + "/name";
    std::ifstream in(sys);
    std::string name;
    // For entries of /dev that are not video devices the file does not open and the name stays
    // empty, so they never match.
    std::getline(in, name);
    if (name.find("oopback") != std::string::npos || name.find("Dummy video device") != std::string::npos) {
      device = entry.path().string();
    }
  }
  if (device.empty()) GTEST_SKIP() << "no v4l2loopback device on this machine: capture not tested";
  std::string out = device;
  const char* argv[] = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                        "testsrc=size=160x120:rate=15", "-pix_fmt", "yuyv422", "-f", "v4l2", out.c_str(), nullptr};
  pid_t feeder;
  ASSERT_EQ(posix_spawnp(&feeder, "ffmpeg", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  bool found = test::stepUntil([] { return Camera::isSupported(); }, 5);
  std::shared_ptr<Camera> camera;
  for (size_t i = 0; found && i < Camera::names()->size() && !camera; ++i) {
    auto c = Camera::getCamera(Value(std::to_string(i)));
    if (c && device.find(std::to_string(i)) != std::string::npos) camera = c;
  }
  if (!camera && found) camera = Camera::getCamera(Value());
  ASSERT_TRUE(camera);
  std::vector<std::string> codes;
  // Registered before the video is attached, so the status sent when capture starts is not missed.
  camera->addEventListener(StatusEvent::STATUS, fn([&](const Value& e) { codes.push_back(e.as<StatusEvent>()->code); }));
  camera->setMode(160, 120, 15);
  auto video = std::make_shared<Video>(160, 120);
  video->attachCamera(camera);
  EXPECT_TRUE(test::stepUntil([&] { return camera->currentFrame() != nullptr; }, 5));
  EXPECT_EQ(codes, std::vector<std::string>{"Camera.Unmuted"});
  EXPECT_EQ(camera->width(), 160);
  EXPECT_EQ(video->videoWidth(), 160);
  EXPECT_GE(camera->activityLevel(), 0);
  video->attachCamera(nullptr);
  EXPECT_FALSE(camera->capturing());  // nobody shows it: the device is let go
  Camera::releaseAll();
  kill(feeder, SIGTERM);
  // Collects the ended child so that no zombie process remains.
  waitpid(feeder, nullptr, 0);
}

}  // namespace
}  // namespace brindle::display
