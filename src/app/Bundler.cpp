/*
 * Checks a project, then copies it and the running program into a new folder tree. The output
 * folder and the project are checked first, so a refused one leaves nothing written. Opening the
 * project sets the state the later steps ask Launch for: its kind, which picks the way of copying,
 * and its start configuration, which fills a generated config.xml when the project has none.
 */
#include "app/Bundler.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/Launch.h"
#include "app/ProjectArchive.h"
#include "core/Error.h"
#include "platform/display/window/Assets.h"

namespace brindle {

namespace fs = std::filesystem;

namespace {

// Makes text fit for a double-quoted attribute, where an apostrophe needs no escape. Each
// character is looked at once, so the ampersand of an entity just added is not escaped again: a&b
// becomes a&amp;b.
std::string xmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A stream that failed to open stays failed, so the one test after the write reports that case
// too.
void writeFile(const fs::path& path, std::string_view data) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw Error("Cannot write " + path.string());
}

// Compares whole path components, not characters: /a/app2 is not inside /a/app, while /a/app/out
// is. Equal paths count as inside. Both paths must be made canonical beforehand, as make() does.
bool inside(const fs::path& child, const fs::path& parent) {
  auto c = child.begin();
  for (auto p = parent.begin(); p != parent.end(); ++p, ++c) {
    if (c == child.end() || *p != *c) return false;
  }
  return true;
}

}  // namespace

void Bundler::make(const std::string& project, const std::string& out) {
  std::error_code ec;
  fs::path from = fs::weakly_canonical(fs::absolute(project), ec);
  if (ec || !fs::exists(from, ec)) throw NoProject("no such project folder or archive: " + project);
  // The weak form accepts a path whose last parts do not exist yet, as a new output folder's do
  // not.
  fs::path to = fs::weakly_canonical(fs::absolute(out), ec);
  if (ec) throw Error("Cannot bundle into " + out + ": " + ec.message());
  if (fs::exists(to, ec) && !(fs::is_directory(to, ec) && fs::is_empty(to, ec))) {
    throw Error("The bundle folder " + out + " exists and is not empty");
  }
  // The recursive copy below would otherwise meet its own output among the files to copy.
  if (fs::is_directory(from, ec) && inside(to, from)) {
    throw Error("The bundle folder " + out + " lies inside the project " + project);
  }
  // Checks the project and reads its configuration the way a run would.
  try {
    Launch::openProject(from.string());
  } catch (const std::exception& e) {
    // Rethrown as NoProject, so a project that cannot be opened ends like one that does not exist.
    throw NoProject(errorValue(e).toString());
  }
  StartConfig config = Launch::startConfig();

  fs::create_directories(to / "assets");
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error("Cannot find the running executable: " + ec.message());
  fs::copy_file(exe, to / "brindle", fs::copy_options::overwrite_existing);
  fs::permissions(to / "brindle", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  // The application's own assets (fonts, icons, templates, the project database script).
  fs::path assets = fs::path(display::Assets::applicationDirectory()) / "assets";
  for (const auto& entry : fs::directory_iterator(assets)) {
    std::string name = entry.path().filename().string();
    // These two names are the project's part of the bundle and are filled in below.
    if (name == "project" || name == "config.xml") continue;
    fs::copy(entry.path(), to / "assets" / name, fs::copy_options::recursive);
  }

  fs::path target = to / "assets" / "project";
  switch (Launch::kind()) {
    case Launch::Kind::Archive: {
      auto archive = ProjectArchive::open(from.string());
      for (const std::string& name : archive->names()) {
        BytesPtr bytes = archive->read(name);
        // writeFile makes the folders an entry needs; an entry that reads as null is left out.
        if (bytes) writeFile(target / name, bytes->view());
      }
      break;
    }
    case Launch::Kind::AppFolder:
      fs::copy(from / "assets" / "project", target, fs::copy_options::recursive);
      break;
    default:
      fs::copy(from, target, fs::copy_options::recursive);
      break;
  }
  // The project's own configuration as it stands; a generated one for a project without.
  BytesPtr ownConfig = Launch::kind() == Launch::Kind::AppFolder
                           ? display::Assets::readFile(from / "assets" / "config.xml")
                           : display::Assets::getBytes("assets/project/config.xml");
  std::string xml;
  if (ownConfig) {
    xml = ownConfig->toString();
  } else {
    xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<config startPath=\"" +
          xmlEscaped(config.startPath.value_or("/Main.lua")) + "\"";
    if (config.title) xml += " title=\"" + xmlEscaped(*config.title) + "\"";
    xml += "/>\n";
  }
  writeFile(to / "assets" / "config.xml", xml);
}

}  // namespace brindle
