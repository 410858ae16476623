/*
 * Gets one path from a desktop dialog program by running it as a child process and reading what it
 * prints. `show` finds the program and builds its arguments on the caller's thread, then a
 * detached thread blocks in `run` until the child ends. The outcome returns through `Lib::post`,
 * so the callback never runs inside `show` itself. Each request owns its arguments and callback,
 * so dialogs share no state here.
 */
#include "platform/display/filesystem/FileDialog.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/display/window/Lib.h"

extern char** environ;

namespace brindle::display {

namespace {

// zenity reads "Name | *.a *.b"; a bar inside the name would split it.
std::string withoutBars(std::string s) {
  for (char& c : s) {
    if (c == '|') c = '/';
  }
  return s;
}

// Blocks until the child closes its output and exits. A failed start, a non-zero exit and empty
// output all give nothing, so callers can't tell them apart.
std::optional<std::string> run(const std::vector<std::string>& args) {
  int fds[2];
  // Close-on-exec keeps both pipe ends out of other children; the copy made on descriptor 1
  // doesn't carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  // These pointers reach into `args`, which must stay unchanged until the spawn returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end before reading, or the loop below would never see end of
  // file.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  // Reaps the child, which would otherwise stay a zombie; a signal only restarts the wait.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // One file is asked for: the first line is the answer.
  if (size_t nl = out.find('\n'); nl != std::string::npos) out.resize(nl);
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> FileDialog::findProgram() {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  // Programs are the outer loop, so zenity in the last directory still wins over kdialog in the
  // first.
  for (const char* program : {"zenity", "kdialog"}) {
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      std::string dir = dirs.substr(start, end - start);
      if (!dir.empty()) {
        std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
      }
      start = end + 1;
    }
  }
  return std::nullopt;
}

std::vector<std::string> FileDialog::arguments(const std::string& program, const Request& r) {
  std::string name = std::filesystem::path(program).filename().string();
  std::vector<std::string> args{program};
  if (name == "kdialog") {
    if (!r.title.empty()) args.insert(args.end(), {"--title", r.title});
    args.push_back(r.save ? "--getsavefilename" : "--getopenfilename");
    args.push_back(r.start.empty() ? "." : r.start);
    std::string filter;
    for (const auto& f : r.filters) {
      if (!f) continue;
      std::string patterns;
      // Patterns *.png and *.jpg described as Images become "*.png *.jpg|Images", one filter per
      // line.
      for (const auto& p : f->patterns()) patterns += (patterns.empty() ? "" : " ") + p;
      if (patterns.empty()) continue;
      filter += (filter.empty() ? "" : "\n") + patterns + "|" + f->description;
    }
    if (!filter.empty()) args.push_back(filter);
    return args;
  }
  args.push_back("--file-selection");
  if (!r.title.empty()) args.push_back("--title=" + r.title);
  if (r.save) args.insert(args.end(), {"--save", "--confirm-overwrite"});
  if (!r.start.empty()) args.push_back("--filename=" + r.start);
  for (const auto& f : r.filters) {
    if (!f) continue;
    std::string patterns;
    for (const auto& p : f->patterns()) patterns += " " + p;
    if (!patterns.empty()) args.push_back("--file-filter=" + withoutBars(f->description) + " |" + patterns);
  }
  return args;
}

void FileDialog::show(const Request& request, Answer answer) {
  auto program = findProgram();
  if (!program) {
    // No dialog to show: the answer is "cancelled", in the next frame as a dialog's would be.
    Lib::post([answer = std::move(answer)] { answer(std::nullopt); });
    return;
  }
  std::vector<std::string> args = arguments(*program, request);
  // `mutable` lets the inner lambda move `answer` out instead of copying it.
  std::thread([args = std::move(args), answer = std::move(answer)]() mutable {
    auto chosen = run(args);
    Lib::post([answer = std::move(answer), chosen] { answer(chosen); });
  }).detach();
}

}  // namespace brindle::display
