/*
 * Starts a private X server for a test and turns a window on it into a text description and raw
 * pixels. The fixture skips the test when a tool is missing, otherwise starts the server, whose
 * display name the test passes to ProjectRun::start. After that, screenshot polls xwininfo for the
 * window title, takes the window id from the answer and has ImageMagick's import write the pixels
 * into the run's folder.
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <memory>

#include "app/ProjectRun.h"

// Window tests: an X server of the test's own and screenshots of a running project's window.
namespace test {

// Blocks until the command closes its output. The exit status is dropped, so a failed command can
// only be told by what it printed. The text goes through a shell, so arguments need quoting.
inline std::string capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// An X server of its own on a free display number, for the test's lifetime.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    // With -displayfd the server picks a free display number and writes it to this descriptor,
    // which the child inherits under the same number.
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",        "-displayfd", fd.c_str(), "-screen", "0",
                          "1024x768x24", "-nolisten",  "tcp",      nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ) !=
        0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Closed before the read: while this process held the write end, a server that died early
    // would leave the read waiting forever.
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = pid_ > 0 ? ::read(fds[0], buf, sizeof buf - 1) : 0;
    close(fds[0]);
    // "99\n" is 3 bytes, loses the newline and becomes ":99". On failure the name stays empty,
    // which SetUp checks.
    if (n > 0)
      display_ = ":" + std::string(buf, static_cast<size_t>(n) - (buf[n - 1] == '\n' ? 1 : 0));
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

inline bool onPath(const char* tool) {
  return !capture(std::string("command -v ") + tool).empty();
}

inline bool toolsMissing(std::string& which) {
  for (const char* tool : {"Xvfb", "xwininfo", "import"}) {
    if (!onPath(tool)) {
      which = tool;
      return true;
    }
  }
  return false;
}

// The window of a running project, found by its title, and what it shows.
struct Shot {
  std::string info;  // xwininfo's description
  std::vector<unsigned char> rgb;
  uint32_t at(int x, int y) const {
    // Rows are taken as 800 pixels wide, so check the window size first: (400, 300) is pixel
    // 240400, at byte 721200. Past the data the result is 0xFFFFFFFF, which no 24-bit colour
    // equals.
    size_t i = (static_cast<size_t>(y) * 800 + static_cast<size_t>(x)) * 3;
    return i + 2 < rgb.size() ? (rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]) : 0xFFFFFFFF;
  }
};

inline Shot screenshot(const Xvfb& x, ProjectRun& run, const std::string& title, int settleMs) {
  Shot shot;
  // Up to 200 tries with 50 ms between them, so about 10 seconds plus the time xwininfo takes. The
  // title stands in single quotes and must not contain one.
  for (int i = 0; i < 200 && shot.info.find("Width") == std::string::npos; ++i) {
    shot.info = capture("xwininfo -display " + x.display() + " -name '" + title + "' 2>/dev/null");
    if (shot.info.find("Width") == std::string::npos)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::smatch id;
  // Without a window id the shot goes back with empty rgb, which callers notice by its size.
  if (!std::regex_search(shot.info, id, std::regex("Window id: (0x[0-9a-f]+)"))) return shot;
  std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
  std::string png = (run.dir() / "window.png").string();
  std::string raw = (run.dir() / "window.rgb").string();
  capture("import -display " + x.display() + " -window " + id[1].str() + " " + png);
  // The rgb format has no header, and depth 8 gives one byte a channel, as Shot::at expects. This
  // is a second grab, so a moving picture may differ from the PNG.
  capture("import -display " + x.display() + " -window " + id[1].str() + " -depth 8 rgb:" + raw);
  std::ifstream in(raw, std::ios::binary);
  shot.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The variable names an existing folder; the window title becomes the file name.
  if (const char* keep = std::getenv("BRINDLE_KEEP_SCREENSHOTS")) {
    std::filesystem::copy_file(png, std::filesystem::path(keep) / (title + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  return shot;
}

// A test with an X server of its own; skipped with a message where the tools are missing.
class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    // A skip or a failed assertion here keeps the test body from running, so tests can use x
    // without a null check.
    if (toolsMissing(missing)) {
      GTEST_SKIP() << missing
                   << " is not installed: the window tests need Xvfb, x11-utils and imagemagick";
    }
    x = std::make_unique<Xvfb>();
    ASSERT_FALSE(x->display().empty()) << "Xvfb did not start";
  }
  std::unique_ptr<Xvfb> x;
};

}  // namespace test
