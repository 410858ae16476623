#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brindle {

// What the program's arguments ask for. Parsing never exits: a wrong command line comes back
// with its one-line message in `error`, and the caller ends the process with code 2.
class CommandLine {
 public:
  enum class Action { Run, Help, Version, Bundle, EmitTypes };

  static CommandLine parse(const std::vector<std::string>& args);
  // Every option, one line each.
  static std::string usage();

  Action action = Action::Run;
  std::optional<std::string> project;  // the folder or ZIP archive to run; none: assets/project
  bool console = false;
  bool headless = false;
  bool watch = false;
  std::string bundleProject;  // --bundle DIR OUT
  std::string output;         // --bundle's OUT, --emit-types' OUT
  std::string error;          // empty when the command line is good
};

}  // namespace brindle
