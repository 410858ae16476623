#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/display/net/FileFilter.h"

namespace brindle::display {

// The desktop's file dialog: `zenity` or `kdialog`, whichever is on the PATH, run as a child
// process with an argument vector (never through a shell) on a thread of its own. The answer
// comes back on the main thread, in the frame loop: the chosen path, or nothing when the user
// cancelled or no dialog program could be run.
class FileDialog {
 public:
  struct Request {
    bool save = false;
    std::string title;
    std::string start;  // a folder or, to save, a proposed file
    std::vector<std::shared_ptr<FileFilter>> filters;
  };
  using Answer = std::function<void(std::optional<std::string>)>;

  static void show(const Request& request, Answer answer);
  // The argument vector for one program ("zenity" or "kdialog").
  static std::vector<std::string> arguments(const std::string& program, const Request& request);
  // The first dialog program found on the PATH, or nothing.
  static std::optional<std::string> findProgram();
};

}  // namespace brindle::display
