/*
 * Turns the argument list into a CommandLine and prints the help text. parse() walks the arguments
 * once from left to right and stops at the first error, while usage() lays out the option table. A
 * new option needs an entry in the table for the help and a branch of its own in parse().
 */
#include "app/CommandLine.h"

namespace brindle {

namespace {

struct Option {
  const char* name;
  // Starts with a space, as usage() joins it straight to the name.
  const char* argument;
  const char* help;
};

// The one list that both the parser and the help text read.
constexpr Option kOptions[] = {
    {"--console", "", "start the run with the console open"},
    {"--headless", "", "run without a window, even where a display exists"},
    {"--watch", "", "restart the run whenever a file of the project changes"},
    {"--bundle", " DIR OUT", "make OUT a self-contained application folder that runs DIR"},
    {"--emit-types", " OUT", "write LuaCATS annotations of the whole Lib into the folder OUT"},
    {"--version", "", "print the version and exit"},
    {"--help", "", "print this help and exit"},
};

}  // namespace

std::string CommandLine::usage() {
  std::string text =
      "Usage: brindle [OPTIONS] [DIR | FILE.zip]\n"
      "Runs the project in DIR (its config.xml, else /Main.lua) or in FILE.zip; without either,\n"
      "the project in assets/project beside the program.\n";
  for (const Option& o : kOptions) {
    std::string left = std::string("  ") + o.name + o.argument;
    // Pads the left column to 22 characters, or to two spaces past a longer entry: "  --console"
    // has 11 and gets 11 more.
    left.resize(std::max<size_t>(left.size() + 2, 22), ' ');
    text += left + o.help + "\n";
  }
  return text;
}

CommandLine CommandLine::parse(const std::vector<std::string>& args) {
  CommandLine c;
  // Fields set before the error keep their values, so a caller has to look at error first.
  auto fail = [&c](std::string message) {
    if (c.error.empty()) c.error = std::move(message);
  };
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size() && c.error.empty(); ++i) {
    const std::string& a = args[i];
    // An empty argument, a lone "-" and whatever follows "--" count as the project, so "-- --odd"
    // runs a project named --odd.
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      if (c.project) {
        fail("more than one project given: " + *c.project + " and " + a);
      } else {
        c.project = a;
      }
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "--console") {
      c.console = true;
    } else if (a == "--headless") {
      c.headless = true;
    } else if (a == "--watch") {
      c.watch = true;
    } else if (a == "--version") {
      // The last action given wins: "--version --help" prints the help.
      c.action = Action::Version;
    } else if (a == "--help" || a == "-h") {
      c.action = Action::Help;
    } else if (a == "--bundle") {
      // Both values must exist: with three arguments and i = 0, 2 >= 3 is false and they are
      // taken. The increments skip them, so the loop does not read them as a project.
      if (i + 2 >= args.size()) {
        fail("--bundle needs a project folder and an output folder");
      } else {
        c.action = Action::Bundle;
        c.bundleProject = args[++i];
        c.output = args[++i];
      }
    } else if (a == "--emit-types") {
      if (i + 1 >= args.size()) {
        fail("--emit-types needs an output folder");
      } else {
        c.action = Action::EmitTypes;
        c.output = args[++i];
      }
    } else {
      fail("unknown option " + a);
    }
  }
  return c;
}

}  // namespace brindle
