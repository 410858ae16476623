#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>

#include "app/ProjectRun.h"

namespace test {
namespace {

std::string capture(const std::string& command) {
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
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buf[32] = {};
    ssize_t n = pid_ > 0 ? ::read(fds[0], buf, sizeof buf - 1) : 0;
    close(fds[0]);
    if (n > 0) display_ = ":" + std::string(buf, static_cast<size_t>(n) - (buf[n - 1] == '\n' ? 1 : 0));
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

bool onPath(const char* tool) { return !capture(std::string("command -v ") + tool).empty(); }

TEST(Window, OpensAt800By600WithTheConfiguredTitle) {
  for (const char* tool : {"Xvfb", "xwininfo", "import"}) {
    if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed: the window test needs Xvfb, x11-utils and imagemagick";
  }
  Xvfb x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  ProjectRun run("window");
  run.start(x.display());
  ASSERT_TRUE(run.waitForOutput("window up", 20)) << run.output();

  // The title is set from the configuration once the first frame is drawn.
  std::string info;
  for (int i = 0; i < 200 && info.find("Width") == std::string::npos; ++i) {
    info = capture("xwininfo -display " + x.display() + " -name 'Brindle window test' 2>/dev/null");
    if (info.find("Width") == std::string::npos) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(info.find("Width: 800"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 600"), std::string::npos) << info;

  std::smatch id;
  ASSERT_TRUE(std::regex_search(info, id, std::regex("Window id: (0x[0-9a-f]+)")));
  std::string shot = (run.dir() / "window.png").string();
  std::string raw = (run.dir() / "window.rgb").string();
  capture("import -display " + x.display() + " -window " + id[1].str() + " " + shot);
  capture("import -display " + x.display() + " -window " + id[1].str() + " -depth 8 rgb:" + raw);
  std::ifstream in(raw, std::ios::binary);
  std::vector<unsigned char> pixels((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(pixels.size(), 800u * 600u * 3u);
  size_t centre = (300 * 800 + 400) * 3;
  EXPECT_EQ(pixels[centre], 255);  // the white background
  EXPECT_EQ(pixels[centre + 1], 255);
  EXPECT_EQ(pixels[centre + 2], 255);
  if (const char* keep = std::getenv("BRINDLE_KEEP_SCREENSHOTS")) {
    std::filesystem::copy_file(shot, std::filesystem::path(keep) / "window.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
}

}  // namespace
}  // namespace test
