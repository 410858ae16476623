/*
 * Gives a test a folder of its own with the program and one project in it, starts the program
 * there as a child process, and collects its exit code and output. The constructor fills the
 * folder, start launches the child, and wait, running and stop share its process id, which is -1
 * when there is no child left to reap. Output goes to a file, so a test can search it during the
 * run and afterwards. Extra files that the child needs from the beginning have to be written
 * between construction and start.
 */
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test {

// Runs the real `brindle` binary on a project of tests/projects: the binary is linked into a
// fresh folder beside that project's `assets`, and runs there headless unless a display is
// given.
class ProjectRun {
 public:
  explicit ProjectRun(const std::string& project, const std::string& from = BRINDLE_TEST_PROJECTS) {
    namespace fs = std::filesystem;
    // Shared by all runs in this process, while the process id separates test processes: counter 2
    // in process 1234 gives "window-1234-2".
    static int counter = 0;
    dir_ = fs::path(BRINDLE_TEST_RUNS) / (project + "-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(counter++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The application's own assets (icons, fonts, templates), then the project over them.
    fs::path shipped = fs::path(BRINDLE_BINARY).parent_path() / "assets";
    fs::create_directories(dir_ / "assets");
    for (const auto& entry : fs::directory_iterator(shipped)) {
      std::string name = entry.path().filename().string();
      // Skipped so that these two come from the test project and not from the shipped assets.
      if (name == "project" || name == "config.xml") continue;
      fs::copy(entry.path(), dir_ / "assets" / name, fs::copy_options::recursive);
    }
    // Merges into the assets folder made above. Without an overwrite option, copying onto an
    // existing file throws, so a project must not reuse the path of a shipped asset.
    fs::copy(fs::path(from) / project, dir_, fs::copy_options::recursive);
    std::error_code ec;
    // A hard link cannot cross file systems; the error code lets the copy below take over.
    fs::create_hard_link(BRINDLE_BINARY, dir_ / "brindle", ec);
    if (ec) fs::copy_file(BRINDLE_BINARY, dir_ / "brindle");
  }
  ~ProjectRun() {
    // The child has to be gone before its folder is deleted. The error code keeps a failed removal
    // from throwing out of the destructor.
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path dir() const { return dir_; }

  // Starts the binary in the run's folder with `args` after the program name.
  void start(const std::string& display = "", const std::vector<std::string>& args = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      // Dropped so that the child cannot open a window on the desktop the tests are started from.
      if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
      env.push_back(entry);
    }
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    // Pointers are taken only once env is complete, as a later push_back could move the strings.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = (dir_ / "brindle").string();
    std::string out = (dir_ / "stdout.txt").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Duplicated after descriptor 1 is opened, so both streams share one file offset and do not
    // overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    std::vector<std::string> words = args;
    std::vector<char*> argv{exe.data()};
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  // The exit code, or -1 when the process is still running after `seconds` (it is then ended).
  int wait(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (pid_ > 0) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        // A death by signal becomes 128 plus its number, so SIGSEGV (11) gives 139.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        stop();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // Waits until the output holds `text`; false when it does not within `seconds`.
  bool waitForOutput(const std::string& text, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Reaps a child that has ended and drops its status, so a later wait returns -1 instead of the
  // exit code.
  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  void signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string output() const { return read("stdout.txt"); }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  int run(double seconds = 20, const std::vector<std::string>& args = {}) {
    start("", args);
    return wait(seconds);
  }

  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

inline size_t countOf(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  // Moves on by one character, so overlapping matches count: "aa" is found 3 times in "aaaa".
  for (size_t p = haystack.find(needle); p != std::string::npos; p = haystack.find(needle, p + 1)) ++n;
  return n;
}

}  // namespace test
