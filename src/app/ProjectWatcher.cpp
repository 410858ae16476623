/*
 * Turns inotify events into one callback for each burst of changes. The constructor sets up the
 * watches and then starts the thread; from then on the thread reads the events and extends the
 * folder map, until the destructor sets stop_ and joins it.
 */
#include "app/ProjectWatcher.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/Error.h"

namespace brindle {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kChanges = IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                              IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr int kQuietMs = 5;  // how long a burst of changes must be quiet before it is told
// Upper limit for one wait in poll, and so for how long an idle thread takes to notice stop_.
constexpr int kStopCheckMs = 200;

}  // namespace

ProjectWatcher::ProjectWatcher(const std::string& path, std::function<void()> onChange)
    : onChange_(std::move(onChange)) {
  // Non-blocking because drain reads until nothing is left; a blocking descriptor would hang in
  // that last read.
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) throw Error(std::string("Cannot watch the project: ") + std::strerror(errno));
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    addTree(path);
  } else {
    // A file is watched through its folder, so that replacing it (write and rename) is seen.
    fs::path p(path);
    file_ = p.filename().string();
    int wd = inotify_add_watch(fd_, p.parent_path().c_str(), kChanges);
    if (wd >= 0) folders_[wd] = p.parent_path().string();
  }
  if (folders_.empty()) {
    ::close(fd_);
    throw Error("Cannot watch the project " + path + ": " + std::strerror(errno));
  }
  // Started last, so that the thread finds the watches and file_ already set.
  thread_ = std::thread([this] { run(); });
}

ProjectWatcher::~ProjectWatcher() {
  stop_ = true;
  // The descriptor is closed after the join, so the thread cannot poll a closed one. The join also
  // waits for a running onChange_, so the watcher must not be destroyed from inside that callback.
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

void ProjectWatcher::addTree(const std::string& folder) {
  int wd = inotify_add_watch(fd_, folder.c_str(), kChanges | IN_ONLYDIR);
  if (wd < 0) return;
  folders_[wd] = folder;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      int sub = inotify_add_watch(fd_, it->path().c_str(), kChanges | IN_ONLYDIR);
      if (sub >= 0) folders_[sub] = it->path().string();
    }
  }
}

bool ProjectWatcher::drain() {
  alignas(inotify_event) char buf[16384];
  bool changed = false;
  for (;;) {
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return changed;
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      // Events vary in length: the header is followed by len bytes of name, so the step must
      // include both.
      p += sizeof(inotify_event) + e->len;
      std::string name = e->len ? std::string(e->name) : std::string();
      if (!file_.empty()) {
        if (name == file_) changed = true;
        continue;
      }
      if (e->mask & IN_IGNORED) {
        // The kernel has dropped this watch, so its entry goes too; this alone does not count as a
        // change.
        folders_.erase(e->wd);
        continue;
      }
      if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) {
        auto it = folders_.find(e->wd);
        // The whole tree is added, because folders may have been made inside the new one before
        // its watch existed.
        if (it != folders_.end()) addTree((fs::path(it->second) / name).string());
      }
      changed = true;
    }
  }
}

void ProjectWatcher::run() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kStopCheckMs) <= 0 || !drain()) continue;
    // The rest of the burst.
    while (!stop_ && ::poll(&p, 1, kQuietMs) > 0) drain();
    if (!stop_) onChange_();
  }
}

}  // namespace brindle
