#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLine.h"
#include "app/ProjectRun.h"
#include "app/Xvfb.h"
#include "stdlib/Shell.h"

namespace {

using brindle::test::shell;
using brindle::test::shellQuoted;
using test::ProjectRun;

const std::string kGameLine =
    std::string("cli project: hello zip|data from the project|21|worker ran|") + BRINDLE_VERSION;

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The resident memory of a process in kB, from /proc.
long residentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// The real binary on the command lines a user types, from the folder holding the projects.
TEST(CommandLine, RunsFoldersArchivesAndTheShippedProjectAndRefusesWhatItCannotRun) {
  ProjectRun run("cli");
  // Two archives of one project: files at the root, and everything in one top-level folder.
  ASSERT_EQ(shell("cd " + shellQuoted(run.dir().string()) +
                  " && zip -qr game.zip game && cd game && zip -qr ../flat.zip .").code, 0);
  writeFile(run.dir() / "notazip.zip", "PK but not an archive");
  std::filesystem::create_directories(run.dir() / "empty");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string output;  // a line the output holds
  };
  const Case cases[] = {
      {{"game"}, 5, kGameLine},
      {{"game/"}, 5, kGameLine},
      {{"game.zip"}, 5, kGameLine},
      {{"flat.zip"}, 5, kGameLine},
      {{"plain"}, 4, "plain project ran"},
      {{"--headless", "plain"}, 4, "plain project ran"},
      {{"empty"}, 1, "Main script not found: assets/project/Main.lua"},
      {{"--frobnicate", "game"}, 2, "brindle: unknown option --frobnicate"},
      {{"game", "plain"}, 2, "brindle: more than one project given"},
      {{"nowhere"}, 2, "brindle: no such project folder or archive: nowhere"},
      {{"notazip.zip"}, 2, "brindle: Cannot read the project archive"},
      {{"--emit-types"}, 2, "brindle: --emit-types needs an output folder"},
      {{"--emit-types", "types"}, 0, "annotation files to types"},
      {{"--version"}, 0, std::string("brindle ") + BRINDLE_VERSION},
      {{"--help"}, 0, "Usage: brindle [OPTIONS] [DIR | FILE.zip]"},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    EXPECT_EQ(run.run(20, c.args), c.code) << label << "\n" << run.output();
    EXPECT_NE(run.output().find(c.output), std::string::npos) << label << "\n" << run.output();
    // A command line the user must mend gets one line.
    if (c.code == 2) {
      EXPECT_EQ(test::countOf(run.output(), "\n"), 1u) << label << "\n" << run.output();
    }
  }
  // The help names every option on a line of its own.
  run.run(20, {"--help"});
  for (const char* option : {"--console", "--headless", "--watch", "--version", "--help", "--bundle DIR OUT",
                             "--emit-types OUT"}) {
    EXPECT_NE(run.output().find(std::string("\n  ") + option + " "), std::string::npos) << option;
  }

  // No argument: the shipped project beside the program, as before.
  ProjectRun shipped("exit_code");
  EXPECT_EQ(shipped.run(20), 3) << shipped.output();
}

// With a display present, --headless still runs without a window: a start that fails then ends
// the process (code 1), where a windowed run would stay up for the user to read the message.
TEST(CommandLine, HeadlessRunsWithoutAWindowWhereADisplayExists) {
  test::Xvfb x;
  if (x.display().empty()) GTEST_SKIP() << "Xvfb did not start";
  ProjectRun run("cli");
  std::filesystem::create_directories(run.dir() / "empty");
  run.start(x.display(), {"--headless", "empty"});
  EXPECT_EQ(run.wait(20), 1) << run.output();
  run.start(x.display(), {"empty"});
  EXPECT_TRUE(run.waitForOutput("Main script not found", 20)) << run.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(run.running()) << run.output();
}

// --watch restarts the run when a file changes, also a file the script only reads, and 50
// restarts leave the memory where one did.
TEST(CommandLine, WatchRestartsOnEveryChangeWithoutGrowing) {
  ProjectRun run("cli");
  run.start("", {"--watch", "watched"});
  ASSERT_TRUE(run.waitForOutput("watched start 0\n", 20)) << run.output();
  long afterOne = 0;
  for (int i = 1; i <= 50; ++i) {
    writeFile(run.dir() / "watched" / "count.txt", std::to_string(i));
    ASSERT_TRUE(run.waitForOutput("watched start " + std::to_string(i) + "\n", 10)) << i << "\n" << run.output();
    if (i == 1) afterOne = residentKb(run.pid());
  }
  long afterFifty = residentKb(run.pid());
  ASSERT_GT(afterOne, 0);
  EXPECT_LE(afterFifty, afterOne + afterOne / 10) << afterOne << " kB after one restart";
  // A main script that fails to load does not end a watched run; mending it starts it again.
  writeFile(run.dir() / "watched" / "Main.lua", "print('broken'");
  ASSERT_TRUE(run.waitForOutput("')' expected", 10)) << run.output();
  writeFile(run.dir() / "watched" / "Main.lua", "print('mended')\nLib.Media.System.exit(9)\n");
  EXPECT_EQ(run.wait(10), 9) << run.output();
}

// A bundle is a folder that runs the project by itself; a bundle never overwrites anything.
TEST(CommandLine, BundleMakesAFolderThatRunsByItself) {
  ProjectRun run("cli");
  ASSERT_EQ(run.run(20, {"--bundle", "game", "out"}), 0) << run.output();
  ASSERT_TRUE(std::filesystem::exists(run.dir() / "out" / "brindle"));
  ASSERT_TRUE(std::filesystem::exists(run.dir() / "out" / "assets" / "project" / "lib" / "util.lua"));
  // Moved away from everything else, with no argument.
  std::filesystem::path moved = run.dir() / "elsewhere" / "app";
  std::filesystem::create_directories(moved.parent_path());
  std::filesystem::rename(run.dir() / "out", moved);
  auto ran = shell("cd " + shellQuoted(moved.parent_path().string()) + " && env -u DISPLAY ./app/brindle");
  EXPECT_EQ(ran.code, 5) << ran.output;
  EXPECT_NE(ran.output.find(kGameLine), std::string::npos) << ran.output;
  // And the bundle runs as a folder too.
  auto asFolder = shell("env -u DISPLAY " + shellQuoted((run.dir() / "brindle").string()) + " " +
                        shellQuoted(moved.string()));
  EXPECT_EQ(asFolder.code, 5) << asFolder.output;

  EXPECT_EQ(run.run(20, {"--bundle", "game", "elsewhere"}), 1) << run.output();
  EXPECT_NE(run.output().find("exists and is not empty"), std::string::npos) << run.output();
  EXPECT_EQ(run.run(20, {"--bundle", "game", "game/inside"}), 1) << run.output();
  EXPECT_EQ(run.run(20, {"--bundle", "nowhere", "out2"}), 2) << run.output();
}

// An error that escapes a listener names the files and lines of the stack, and the run goes on.
TEST(CommandLine, UncaughtErrorsShowTheFileLineAndTraceback) {
  ProjectRun run("cli");
  run.start("", {"traceback"});
  ASSERT_TRUE(run.waitForOutput("stack traceback:", 20)) << run.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::string out = run.output();
  EXPECT_NE(out.find("[string \"/lib/shapes.lua\"]:3: attempt to index a nil value (local 'shape')"),
            std::string::npos) << out;
  EXPECT_NE(out.find("/lib/shapes.lua\"]:6: in function"), std::string::npos) << out;
  EXPECT_NE(out.find("/Main.lua:6: in function"), std::string::npos) << out;
  EXPECT_TRUE(run.running()) << out;
}

TEST(CommandLine, ParsesOptionsAndNeverExits) {
  using brindle::CommandLine;
  struct Case {
    std::vector<std::string> args;
    CommandLine::Action action;
    const char* error;
  };
  const Case cases[] = {
      {{}, CommandLine::Action::Run, ""},
      {{"--console", "--watch", "--headless", "dir"}, CommandLine::Action::Run, ""},
      {{"--", "--odd-name"}, CommandLine::Action::Run, ""},
      {{"--bundle", "a", "b"}, CommandLine::Action::Bundle, ""},
      {{"--bundle", "a"}, CommandLine::Action::Run, "--bundle needs a project folder and an output folder"},
      {{"-x"}, CommandLine::Action::Run, "unknown option -x"},
  };
  for (const Case& c : cases) {
    CommandLine line = CommandLine::parse(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.error, c.error);
  }
  CommandLine all = CommandLine::parse({"--console", "--watch", "--headless", "dir"});
  EXPECT_TRUE(all.console && all.watch && all.headless);
  EXPECT_EQ(all.project.value_or(""), "dir");
  EXPECT_EQ(CommandLine::parse({"--", "--odd-name"}).project.value_or(""), "--odd-name");
}

}  // namespace
