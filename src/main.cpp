#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Brindle.h"
#include "app/Bundler.h"
#include "app/CommandLine.h"
#include "app/Launch.h"
#include "app/TypeEmitter.h"
#include "core/Error.h"
#include "host/LuaLib.h"
#include "platform/display/window/Window.h"

namespace {

int run(const brindle::CommandLine& line) {
  using Action = brindle::CommandLine::Action;
  switch (line.action) {
    case Action::Help:
      std::fputs(brindle::CommandLine::usage().c_str(), stdout);
      return 0;
    case Action::Version:
      std::printf("brindle %s\n", Brindle::VERSION);
      return 0;
    case Action::Bundle:
      brindle::Bundler::make(line.bundleProject, line.output);
      std::printf("Bundled %s into %s\n", line.bundleProject.c_str(), line.output.c_str());
      return 0;
    case Action::EmitTypes: {
      size_t files = brindle::TypeEmitter::write(line.output);
      std::printf("Wrote %zu annotation files to %s\n", files, line.output.c_str());
      return 0;
    }
    case Action::Run:
      break;
  }
  hlua::LuaLib::primitives();  // a missing engine module or primitive fails here, at start
  if (line.headless) brindle::display::Window::requireHeadless();
  brindle::Launch::console = line.console;
  brindle::Launch::watch = line.watch;
  return ApplicationMain::main();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  brindle::CommandLine line = brindle::CommandLine::parse(args);
  int code = 1;
  try {
    // A command line that cannot be followed, or a project that is not there, is the user's to
    // mend: one line, code 2.
    if (!line.error.empty()) {
      std::fprintf(stderr, "brindle: %s (brindle --help lists the options)\n", line.error.c_str());
      return 2;
    }
    if (line.action == brindle::CommandLine::Action::Run && line.project) {
      try {
        brindle::Launch::openProject(*line.project);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "brindle: %s\n", brindle::errorValue(e).toString().c_str());
        return 2;
      }
    }
    code = run(line);
  } catch (const brindle::Bundler::NoProject& e) {
    std::fprintf(stderr, "brindle: %s\n", e.what());
    code = 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brindle: %s\n", brindle::errorValue(e).toString().c_str());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Threads of scripts and servers may still run: end the process without unwinding statics
  // under them.
  std::_Exit(code);
}
