#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <unordered_map>

namespace brindle {

// Watches a project folder (every folder in it, also ones made later) or one file for changes,
// through inotify, on a thread of its own. A burst of changes (an editor's save writes, renames
// and sets attributes) is told once, after the burst has been quiet for a moment.
class ProjectWatcher {
 public:
  // `onChange` is called on the watcher's thread; an error when inotify cannot watch `path`.
  ProjectWatcher(const std::string& path, std::function<void()> onChange);
  ~ProjectWatcher();
  ProjectWatcher(const ProjectWatcher&) = delete;
  ProjectWatcher& operator=(const ProjectWatcher&) = delete;

 private:
  void addTree(const std::string& folder);
  void run();
  // Reads the pending events; whether one of them is a change to the project.
  bool drain();

  int fd_ = -1;
  std::string file_;  // watching one file: its name in the folder watched
  std::unordered_map<int, std::string> folders_;
  std::function<void()> onChange_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace brindle
