#pragma once

#include <stdexcept>
#include <string>

namespace brindle {

// Makes a self-contained application folder from a project: the running executable, the
// application's assets, the project as "assets/project" and its start configuration as
// "assets/config.xml", so that the folder's `brindle` runs the project with no argument, as a
// shipped application does.
class Bundler {
 public:
  // The project named does not exist (the command line's code 2).
  class NoProject : public std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Bundles the project folder or archive `project` into `out`, which must not exist yet or be
  // an empty folder, and may not lie inside the project. Errors carry a one-line message.
  static void make(const std::string& project, const std::string& out);
};

}  // namespace brindle
