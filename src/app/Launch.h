#pragma once

#include <memory>
#include <string>

#include "app/StartConfig.h"

namespace brindle {

class ProjectArchive;

// The project that this process runs and how, as the command line asked: the start reads it
// from here. Without a project named, the application runs "assets/project" beside itself with
// "assets/config.xml", as a shipped application does.
class Launch {
 public:
  enum class Kind { Shipped, Folder, AppFolder, Archive };

  // Points the application's project paths at `path`: a project folder (its "config.xml" when
  // it has one, else "/Main.lua"), an application folder (its "assets/config.xml" and
  // "assets/project", as `--bundle` makes), or a ZIP archive of a project folder. An error with
  // a one-line message when `path` is none of these.
  static void openProject(const std::string& path);
  // Reads the project again (an archive that changed on disk); an error when it cannot.
  static void reopen();

  // The start configuration of the project.
  static StartConfig startConfig();
  // What a change to be watched for is on: the project folder or the archive file.
  static std::string watchedPath();
  static Kind kind() { return kind_; }

  static bool console;  // --console: the first run starts with the console
  static bool watch;    // --watch: a change to the project restarts the run

 private:
  static Kind kind_;
  static std::string path_;  // the project's folder or archive, made absolute
  static std::string configFile_;
};

}  // namespace brindle
