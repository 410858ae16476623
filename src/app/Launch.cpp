/*
 * Settles which project the process runs and where its files are read from. openProject classifies
 * a path, records the result in the static state and installs a project reader in display::Assets;
 * startConfig and watchedPath then work from that state. Without openProject the kind stays
 * Shipped and no reader is installed here.
 */
#include "app/Launch.h"

#include <filesystem>

#include "app/ProjectArchive.h"
#include "core/Error.h"
#include "core/Trace.h"
#include "platform/display/window/Assets.h"

namespace brindle {

namespace fs = std::filesystem;

bool Launch::console = false;
bool Launch::watch = false;
Launch::Kind Launch::kind_ = Launch::Kind::Shipped;
std::string Launch::path_;
std::string Launch::configFile_;

namespace {

constexpr const char* kShippedConfig = "assets/config.xml";
constexpr const char* kProjectConfig = "config.xml";
constexpr const char* kDefaultMain = "/Main.lua";

void readFrom(const std::shared_ptr<ProjectArchive>& archive) {
  // The lambda's copy of the pointer keeps the archive alive while the reader is installed. An
  // entry that cannot be read is traced and answered with null, the same answer as for a missing
  // file.
  display::Assets::setProjectReader([archive](const std::string& inside) -> BytesPtr {
    try {
      return archive->read(inside);
    } catch (const std::exception& e) {
      BRINDLE_TRACE("brindle.Launch", errorValue(e).toString());
      return nullptr;
    }
  });
}

void readFrom(const fs::path& root) {
  display::Assets::setProjectReader([root](const std::string& inside) {
    return display::Assets::readFile(root / inside);
  });
}

}  // namespace

void Launch::openProject(const std::string& path) {
  std::error_code ec;
  // Made absolute so that a later change of working directory does not affect path_ or the reader.
  fs::path p = fs::absolute(path, ec).lexically_normal();
  if (ec || !fs::exists(p, ec)) throw Error("no such project folder or archive: " + path);
  if (fs::is_directory(p, ec)) {
    if (p.has_filename() == false) p = p.parent_path();  // "dir/" made absolute ends in "/"
    path_ = p.string();
    // A "config.xml" at the root takes precedence: a folder that has one is a plain project folder
    // even if it also holds "assets/config.xml" and "assets/project".
    if (!fs::exists(p / kProjectConfig, ec) && fs::is_regular_file(p / kShippedConfig, ec) &&
        fs::is_directory(p / "assets" / "project", ec)) {
      kind_ = Kind::AppFolder;
      configFile_ = (p / kShippedConfig).string();
      readFrom(p / "assets" / "project");
    } else {
      kind_ = Kind::Folder;
      configFile_.clear();
      readFrom(p);
    }
    return;
  }
  if (!fs::is_regular_file(p, ec)) throw Error("not a project folder or archive: " + path);
  auto archive = ProjectArchive::open(p.string());
  kind_ = Kind::Archive;
  path_ = p.string();
  configFile_.clear();
  readFrom(archive);
}

void Launch::reopen() {
  // Folder readers open files on request and so see changes by themselves; the archive is held in
  // memory and must be loaded again. If opening throws, the previous reader stays installed.
  if (kind_ == Kind::Archive) readFrom(ProjectArchive::open(path_));
}

StartConfig Launch::startConfig() {
  if (kind_ == Kind::Shipped || kind_ == Kind::AppFolder) {
    const std::string name = kind_ == Kind::Shipped ? kShippedConfig : configFile_;
    BytesPtr bytes = kind_ == Kind::Shipped ? display::Assets::getBytes(kShippedConfig)
                                            : display::Assets::readFile(configFile_);
    if (!bytes) throw Error("Start configuration not found: " + name);
    return StartConfig::parse(bytes->view(), name);
  }
  // The project's own configuration, read where its files are (the folder or the archive).
  if (BytesPtr bytes = display::Assets::getBytes(std::string("assets/project/") + kProjectConfig)) {
    return StartConfig::parse(bytes->view(), kind_ == Kind::Archive ? path_ + ":" + kProjectConfig
                                                                    : (fs::path(path_) / kProjectConfig).string());
  }
  StartConfig defaults;
  defaults.startPath = kDefaultMain;
  // Without a configuration the title comes from the path: "/games/pong.zip" gives "pong".
  defaults.title = fs::path(path_).stem().string();
  return defaults;
}

std::string Launch::watchedPath() {
  switch (kind_) {
    case Kind::Shipped:
      return (fs::path(display::Assets::applicationDirectory()) / "assets" / "project").string();
    case Kind::AppFolder:
      return (fs::path(path_) / "assets").string();
    default:
      return path_;
  }
}

}  // namespace brindle
