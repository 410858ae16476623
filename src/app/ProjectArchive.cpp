/*
 * Loads a ZIP archive's entries into a map keyed by cleaned-up project paths, and inflates a file
 * when it is read. open and the lookups pass names through the same normalise, so differently
 * written paths meet at one key.
 */
#include "app/ProjectArchive.h"

#include <vector>

#include "core/Error.h"
#include "stdlib/FileInput.h"
#include "stdlib/Reader.h"

namespace brindle {

std::shared_ptr<ProjectArchive> ProjectArchive::open(const std::string& path) {
  ArrayPtr entries;
  try {
    auto input = std::make_shared<io::FileInput>(path);
    entries = zip::Reader::readZip(input);
    input->close();
  } catch (const std::exception& e) {
    throw Error("Cannot read the project archive " + path + ": " + errorValue(e).toString());
  }
  auto archive = std::make_shared<ProjectArchive>();
  std::unordered_map<std::string, RecordPtr> all;
  for (const Value& v : *entries) {
    RecordPtr entry = v.record();
    if (!entry) continue;
    std::string name = entry->get("fileName").toString();
    std::string normal;
    // Names that climb above the root are skipped along with the folders, so they have no key in
    // the map.
    if (name.empty() || name.back() == '/' || !normalise(name, normal)) continue;  // folders
    // When two entries come to the same path, the later one in the archive wins.
    all[normal] = entry;
  }
  if (all.empty()) throw Error("The project archive " + path + " holds no files");

  // One top-level folder holding everything, and no start files at the root: that folder is
  // the project.
  std::string prefix;
  if (!all.count("config.xml") && !all.count("Main.lua")) {
    for (const auto& [name, entry] : all) {
      size_t slash = name.find('/');
      // The slash is kept in the prefix: "game/Main.lua" and "game/img/a.png" both give "game/",
      // and line by line that prefix is cut from the names. A file at the root, or a second
      // top-level folder, clears the prefix and the names stay whole.
      std::string top = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
      if (top.empty() || (!prefix.empty() && top != prefix)) {
        prefix.clear();
        break;
      }
      prefix = top;
    }
  }
  for (auto& [name, entry] : all) archive->entries_[name.substr(prefix.size())] = entry;
  return archive;
}

bool ProjectArchive::normalise(const std::string& path, std::string& out) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    // Both slashes separate, and empty parts are dropped, so "/a\b/" becomes "a/b".
    size_t end = path.find_first_of("/\\", i);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(i, end - i);
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = end + 1;
  }
  out.clear();
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  // A path that comes to nothing, such as "a/..", is refused too, since it names no file.
  return !out.empty();
}

BytesPtr ProjectArchive::read(const std::string& path) const {
  std::string name;
  if (!normalise(path, name)) return nullptr;
  auto it = entries_.find(name);
  if (it == entries_.end()) return nullptr;
  return zip::Reader::unzip(it->second);
}

std::vector<std::string> ProjectArchive::names() const {
  std::vector<std::string> out;
  for (const auto& [name, entry] : entries_) out.push_back(name);
  return out;
}

bool ProjectArchive::has(const std::string& path) const {
  std::string name;
  return normalise(path, name) && entries_.count(name) > 0;
}

}  // namespace brindle
