#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>
#include <thread>

#include "app/ProjectRun.h"
#include "platform/display/video/VideoFixture.h"

namespace test {
namespace {

// Serves one file over HTTP/1.1 on 127.0.0.1, a whole response for each request.
class FileServer {
 public:
  explicit FileServer(std::string body) : body_(std::move(body)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~FileServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      char buf[1024];
      for (int i = 0; i < 100 && request.find("\r\n\r\n") == std::string::npos; ++i) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 50) <= 0) continue;
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, size_t(n));
      }
      ++requests_;
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                          std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
      for (size_t sent = 0; sent < reply.size();) {
        ssize_t n = send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      close(c);
    }
  }
  std::string body_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// A script plays the clip from a file and over http into a Video and a stage video, seeks,
// meets a missing and a broken file, and exits while a stream plays.
TEST(LuaMediaVideo, AScriptPlaysSeeksAndMeetsBrokenFilesInTheRealProgram) {
  if (videoDir().empty()) GTEST_SKIP() << "ffmpeg is not installed: no test clip";
  std::string clip = readAll(videoDir() / "clip.mp4");
  FileServer server(clip);
  ProjectRun run("video");
  writeAll(run.dir() / "assets/project/clip.mp4", clip);
  writeAll(run.dir() / "assets/project/broken.mp4", clip.substr(0, 40) + std::string(4000, '\x17'));
  writeAll(run.dir() / "assets/project/url.txt",
           "http://127.0.0.1:" + std::to_string(server.port()) + "/clip.mp4");
  // SDL's disk driver writes what would be heard: signed 16-bit stereo at 44100 Hz.
  std::string heard = (run.dir() / "audio.raw").string();
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", heard.c_str(), 1);
  run.start();
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  EXPECT_EQ(run.wait(40), 0) << run.output();
  for (const char* step : {"ok entries", "ok play", "ok seek", "ok http", "ok errors", "ok all"}) {
    EXPECT_NE(run.output().find(step), std::string::npos) << step << "\n" << run.output();
  }
  EXPECT_GE(server.requests(), 1);

  // The clip's 440 Hz tone reached the speakers, on both channels: a second of it from where it
  // begins has 440 rising zero crossings, and the whole first play (2 s) was heard.
  std::string raw = readAll(heard);
  std::vector<int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  size_t frames = samples.size() / 2, first = frames, loud = 0;
  bool bothSides = true;
  for (size_t f = 0; f < frames; ++f) {
    int16_t left = samples[2 * f], right = samples[2 * f + 1];
    if (std::abs(left) < 200) continue;
    if (first == frames) first = f;
    ++loud;
    bothSides = bothSides && std::abs(left - right) < 64;
  }
  ASSERT_LT(first + 44100, frames) << raw.size();
  int crossings = 0;
  for (size_t f = first + 1; f <= first + 44100; ++f) {
    if (samples[2 * (f - 1)] < 0 && samples[2 * f] >= 0) ++crossings;
  }
  EXPECT_NEAR(crossings, 440, 4);
  EXPECT_GE(loud, size_t(2 * 44100 * 0.9));  // a sine spends 96% of its time above the floor
  EXPECT_TRUE(bothSides);
}

}  // namespace
}  // namespace test
