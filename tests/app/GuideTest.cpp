#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/ProjectRun.h"

namespace {

namespace fs = std::filesystem;

struct Example {
  int line;            // where the block starts in the guide
  std::string expect;  // what its output must hold ("<!-- expect: ... -->" above it)
  std::string code;
  std::vector<std::pair<std::string, std::string>> files;  // project files beside Main.lua
};

// The text of a marker line "<!-- name: text -->", or false.
bool marker(const std::string& line, const std::string& name, std::string& text) {
  const std::string open = "<!-- " + name + ": ";
  if (line.rfind(open, 0) != 0 || line.size() < open.size() + 4) return false;
  text = line.substr(open.size(), line.size() - open.size() - 4);
  return true;
}

// Every ```lua block of the guide, with the expectation written above it. A block below
// "<!-- file: /path -->" is not run itself: it is that project file of the next example, as is
// the text of "<!-- file: /path text -->".
std::vector<Example> examplesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<Example> out;
  std::string line, expect, text, fileFor;
  std::vector<std::pair<std::string, std::string>> files;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (marker(line, "expect", text)) {
      expect = text;
      continue;
    }
    if (marker(line, "file", text)) {
      size_t space = text.find(' ');
      if (space == std::string::npos) {
        fileFor = text;
      } else {
        files.emplace_back(text.substr(0, space), text.substr(space + 1));
      }
      continue;
    }
    if (line != "```lua") {
      if (!line.empty()) expect.clear();
      continue;
    }
    Example e{number, expect, "", {}};
    while (std::getline(in, line) && line != "```") {
      ++number;
      e.code += line + "\n";
    }
    ++number;
    if (!fileFor.empty()) {
      files.emplace_back(fileFor, e.code);
      fileFor.clear();
    } else {
      e.files = std::move(files);
      files.clear();
      out.push_back(e);
    }
    expect.clear();
  }
  return out;
}

// The guide's examples run as they stand, each as a project of its own, headless: the project's
// start script loads the example as its main module and ends the run after some frames. An
// example passes when the run ends with code 0, its output holds the expected text, and no
// error was reported.
TEST(Guide, EveryExampleRunsAndPrintsWhatTheGuideSays) {
  std::vector<Example> examples = examplesOf(std::string(BRINDLE_SOURCE_DIR) + "/docs/scripting.md");
  ASSERT_GE(examples.size(), 10u);
  test::ProjectRun run("cli");
  const fs::path project = run.dir() / "example";
  fs::create_directories(project);
  std::ofstream(project / "config.xml") << "<project startPath=\"/Start.lua\" />\n";
  std::ofstream(project / "Start.lua")
      << "local frames, limit = 0, tonumber(Lib.Project.getText('/frames.txt'))\n"
         "Lib.Media.Display.stage:addEventListener('enterFrame', function()\n"
         "  frames = frames + 1\n"
         "  if frames == limit then Lib.Media.System.exit(0) end\n"
         "end)\n"
         "require('/Main.lua')\n";
  for (const Example& e : examples) {
    for (const auto& entry : fs::directory_iterator(project)) {
      std::string name = entry.path().filename().string();
      if (name != "config.xml" && name != "Start.lua" && name != "frames.txt") fs::remove_all(entry.path());
    }
    std::ofstream(project / "Main.lua", std::ios::trunc) << e.code;
    for (const auto& [name, content] : e.files) {
      fs::path file = project / name.substr(1);
      fs::create_directories(file.parent_path());
      std::ofstream(file) << content;
    }
    // Twenty frames are enough for every example on a quiet machine; on a loaded one (threads
    // and servers starting under the sanitizers) an example whose line is missing gets more.
    int code = -1;
    std::string out;
    for (const char* frames : {"20", "300"}) {
      std::ofstream(project / "frames.txt", std::ios::trunc) << frames;
      code = run.run(30, {"--headless", "example"});
      out = run.output();
      if (code == 0 && out.find(e.expect) != std::string::npos) break;
    }
    EXPECT_EQ(code, 0) << "docs/scripting.md:" << e.line << "\n" << out;
    EXPECT_EQ(out.find("stack traceback"), std::string::npos) << "docs/scripting.md:" << e.line << "\n" << out;
    EXPECT_FALSE(e.expect.empty()) << "docs/scripting.md:" << e.line << ": no expectation above the example";
    EXPECT_NE(out.find(e.expect), std::string::npos) << "docs/scripting.md:" << e.line << "\n" << out;
  }
}

}  // namespace
