/*
 * Implements a handle for a file or directory: one stored path, path_, and operations that ask the
 * disk anew on each call. Paths and URLs pass through pathOf() or setNativePath(), which leave
 * path_ empty or normalized, a form the prefix comparisons and name() build on. needPath() and
 * needExisting() guard the methods that need a path or an existing entry. Filesystem errors arrive
 * as error codes, and fail() turns them into a thrown Error. moveTo() and the file dialog also
 * change path_; the dialog answers through a "select" or "cancel" event.
 */
#include "platform/display/filesystem/File.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/events/Event.h"
#include "platform/display/filesystem/FileDialog.h"
#include "platform/display/net/FileFilter.h"
#include "platform/display/window/Assets.h"

namespace brindle::display {

namespace fs = std::filesystem;

namespace {

// Takes HOME only if it is absolute, then the password database entry of the user, then "/", so
// callers get a non-empty string to build on even in a bare environment.
std::string home() {
  if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

// One of the user's folders as xdg-user-dirs names it in ~/.config/user-dirs.dirs
// (XDG_DOCUMENTS_DIR="$HOME/Documents"), or $HOME/`fallback`.
std::string userFolder(const std::string& key, const std::string& fallback) {
  // A relative or empty XDG_CONFIG_HOME is ignored in favour of ~/.config. If the file cannot be
  // opened, the loop below does not run and the fallback is returned.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  fs::path file = (config && *config == '/') ? fs::path(config) : fs::path(home()) / ".config";
  std::ifstream in(file / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    // Matches only at the start of the line, so commented-out entries are passed over. With home
    // "/home/u", XDG_DOCUMENTS_DIR="$HOME/Documents" loses the key, the equals sign and both
    // quotes, then the five characters of $HOME are replaced, giving "/home/u/Documents".
    if (line.rfind(key + "=\"", 0) != 0) continue;
    std::string value = line.substr(key.size() + 2);
    if (value.empty() || value.back() != '"') continue;
    value.pop_back();
    if (value.rfind("$HOME", 0) == 0) value = home() + value.substr(5);
    // A value that is still relative is skipped and the search goes on.
    if (!value.empty() && value[0] == '/') return value;
  }
  return (fs::path(home()) / fallback).string();
}

std::string dataHome() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return data;
  return (fs::path(home()) / ".local" / "share").string();
}

// A folder name for this project: its folder's name, made safe, and a hash of the whole path,
// so that two projects of the same name keep apart.
std::string projectKey() {
  std::string dir = Assets::applicationDirectory();
  // 32-bit FNV-1a over the bytes of the path; unsigned overflow wraps and is part of the hash.
  // Changing the hash or the name rule would give existing projects a different storage folder.
  uint32_t h = 2166136261u;
  for (unsigned char c : dir) h = (h ^ c) * 16777619u;
  std::string base = fs::path(dir).filename().string();
  std::string safe;
  for (char c : base) safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
  // These names would be missing or would point at a directory itself. An empty application
  // directory, for example, gives "project-811c9dc5".
  if (safe.empty() || safe == "." || safe == "..") safe = "project";
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", h);
  return safe + "-" + hex;
}

// Resolves "." and ".." by text alone, without looking at symbolic links, and drops trailing
// slashes except for the root: "/a/b/../c/" becomes "/a/c". Works for paths that do not exist.
std::string normalized(const fs::path& p) {
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Turns "%41" into "A". A percent sign without two hex digits after it is kept as it is, so "50%"
// and "%zz" pass unchanged.
std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() + 0 && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Works on bytes, so a UTF-8 letter becomes several escapes. "/" stays, as the input is a whole
// path, and "%" itself becomes "%25", which lets percentDecode() restore the exact path: "/a b"
// becomes "/a%20b" and back.
std::string percentEncode(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// The native path of what a File is made from.
std::string pathOf(const std::string& location) {
  if (location.empty()) return "";
  // relative_path() drops the leading slash, as joining an absolute path would replace the root.
  // Escapes are decoded before the test, so "%2e%2e" counts as "..". The added "/" matters: with
  // root "/srv/game", "/srv/game2/x" must not count as lying below it.
  auto below = [](const std::string& root, const std::string& rest) {
    fs::path p = fs::path(root) / fs::path(percentDecode(rest)).relative_path();
    std::string full = normalized(p);
    // "app:/../x" stays below the root it names.
    if (full != normalized(root) && full.rfind(normalized(root) + "/", 0) != 0) {
      throw Error("Invalid URL: " + rest);
    }
    return full;
  };
  if (location.rfind("file://", 0) == 0) {
    std::string rest = location.substr(7);
    if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') throw Error("Invalid file URL: " + location);
    return normalized(percentDecode(rest));
  }
  if (location.rfind("app:", 0) == 0) return below(Assets::applicationDirectory(), location.substr(4));
  // Resolving such a URL also creates the storage directory if it is missing, and throws if that
  // fails.
  if (location.rfind("app-storage:", 0) == 0) {
    return below(File::applicationStorageDirectory()->nativePath(), location.substr(12));
  }
  if (location[0] != '/') throw Error("Invalid path: \"" + location + "\" is not an absolute path");
  return normalized(location);
}

// Goes through setNativePath(), so the path must be empty or absolute and is not read as a URL.
FilePtr fileAt(const std::string& path) {
  auto f = std::make_shared<File>();
  f->setNativePath(path);
  return f;
}

[[noreturn]] void fail(const std::string& what, const std::string& path, const std::error_code& ec) {
  throw Error(what + " " + path + ": " + ec.message());
}

}  // namespace

// Hook that modificationDate() uses to turn milliseconds since 1970 into a Value. It yields the
// plain number until another function is assigned.
std::function<Value(double)> File::makeDate = [](double ms) { return Value(ms); };

const ClassInfo& File::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<File>("brindle.filesystem.File")
      .base<EventDispatcher>()
      .constructor([](Args a) -> ObjectPtr {
        // A missing or null argument gives a File without a path, which can be filled later
        // through nativePath, url or a browse call.
        return std::make_shared<File>(a.empty() || a[0].isNull() ? std::string() : arg<std::string>(a, 0));
      })
      .staticProperty("applicationDirectory", [] { return File::applicationDirectory(); })
      .staticProperty("applicationStorageDirectory", [] { return File::applicationStorageDirectory(); })
      .staticProperty("documentsDirectory", [] { return File::documentsDirectory(); })
      .staticProperty("desktopDirectory", [] { return File::desktopDirectory(); })
      .staticProperty("userDirectory", [] { return File::userDirectory(); })
      .staticProperty("separator", [] { return std::string("/"); })
      .property("nativePath", &File::nativePath, &File::setNativePath)
      .property("url", &File::url, &File::setUrl)
      .property("name", &File::name)
      .property("extension", &File::extension)
      .property("exists", &File::exists)
      .property("isDirectory", &File::isDirectory)
      .property("isHidden", &File::isHidden)
      .property("size", &File::size)
      .property("modificationDate", &File::modificationDate)
      .property("parent", &File::parent)
      .method("resolvePath", &File::resolvePath)
      .method("getDirectoryListing", &File::getDirectoryListing)
      .method("createDirectory", &File::createDirectory)
      .method("copyTo", &File::copyTo)
      .method("moveTo", &File::moveTo)
      .method("deleteFile", &File::deleteFile)
      .method("deleteDirectory", &File::deleteDirectory)
      .method("browseForOpen", &File::browseForOpen)
      .method("browseForSave", &File::browseForSave)
      .method("toString", [](File& f, Args) { return f.toString(); })
      .build();
  return info;
}

File::File(const std::string& path) : path_(pathOf(path)) {}

// Returns a new File on each call, as the other directory functions do, so a caller that changes
// its path does not affect anyone else.
FilePtr File::applicationDirectory() { return fileAt(normalized(Assets::applicationDirectory())); }

FilePtr File::applicationStorageDirectory() {
  fs::path dir = fs::path(dataHome()) / "brindle" / projectKey();
  std::error_code ec;
  // An existing directory is not an error here, so repeated calls simply find it again.
  fs::create_directories(dir, ec);
  if (ec) fail("Cannot create the storage directory", dir.string(), ec);
  return fileAt(normalized(dir));
}

FilePtr File::documentsDirectory() { return fileAt(normalized(userFolder("XDG_DOCUMENTS_DIR", "Documents"))); }
FilePtr File::desktopDirectory() { return fileAt(normalized(userFolder("XDG_DESKTOP_DIR", "Desktop"))); }
FilePtr File::userDirectory() { return fileAt(normalized(home())); }

// Takes native paths only; URLs go through setUrl(). A rejected path throws before path_ is
// touched, and an empty one clears it.
void File::setNativePath(const std::string& path) {
  if (path.empty()) {
    path_.clear();
    return;
  }
  if (path[0] != '/') throw Error("Invalid path: \"" + path + "\" is not an absolute path");
  path_ = normalized(path);
}

std::string File::url() const { return path_.empty() ? std::string() : "file://" + percentEncode(path_); }

void File::setUrl(const std::string& url) { path_ = pathOf(url); }

std::string File::name() const { return path_ == "/" ? "" : fs::path(path_).filename().string(); }

// "a.tar.gz" gives "gz" and "a." gives an empty string, while "README" and ".profile" give an
// empty Value: a dot in first place marks a hidden file, not an extension.
Value File::extension() const {
  std::string n = name();
  size_t dot = n.rfind('.');
  if (dot == std::string::npos || dot == 0) return Value();
  return Value(n.substr(dot + 1));
}

void File::needPath() const {
  if (path_.empty()) throw Error("This File has no path");
}

void File::needExisting() const {
  needPath();
  if (!exists()) throw Error("File or directory does not exist: " + path_);
}

bool File::exists() const {
  std::error_code ec;
  // symlink_status() looks at the link itself, so a link whose target is gone still exists and can
  // be deleted. isDirectory() follows links instead.
  return !path_.empty() && fs::exists(fs::symlink_status(path_, ec));
}

bool File::isDirectory() const {
  std::error_code ec;
  return !path_.empty() && fs::is_directory(path_, ec);
}

// Judged by the name alone; the entry need not exist.
bool File::isHidden() const {
  std::string n = name();
  return !n.empty() && n[0] == '.';
}

double File::size() const {
  needExisting();
  // Directories report 0, not the sum of their contents.
  if (isDirectory()) return 0;
  std::error_code ec;
  auto n = fs::file_size(path_, ec);
  if (ec) fail("Cannot read the size of", path_, ec);
  return static_cast<double>(n);
}

Value File::modificationDate() const {
  needExisting();
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) throw Error("Cannot read the date of " + path_);
  // Whole seconds and nanoseconds are joined into milliseconds: 1 s and 500000000 ns give 1500.
  double ms = st.st_mtim.tv_sec * 1000.0 + st.st_mtim.tv_nsec / 1e6;
  return makeDate(ms);
}

FilePtr File::parent() const {
  // Null ends a walk up the tree: "/a" has the parent "/", and "/" has none.
  if (path_.empty() || path_ == "/") return nullptr;
  return fileAt(normalized(fs::path(path_).parent_path()));
}

FilePtr File::resolvePath(const std::string& path) const {
  // An absolute argument replaces the path altogether, so it works even on a File without one. A
  // relative one is joined and normalized: "../c" on "/a/b" gives "/a/c", and nothing keeps it
  // below this directory.
  if (!path.empty() && path[0] == '/') return fileAt(path);
  needPath();
  std::string full = normalized(fs::path(path_) / path);
  if (full.empty()) full = "/";
  return fileAt(full);
}

ArrayPtr File::getDirectoryListing() const {
  needExisting();
  if (!isDirectory()) throw Error("Not a directory: " + path_);
  std::vector<std::string> names;
  std::error_code ec;
  // The error code is tested before each step, since a failed increment would otherwise look like
  // a normal end and return a partial list.
  for (fs::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) fail("Cannot list", path_, ec);
  // Directory order is unspecified, so names are sorted by byte value, which puts "B" before "a".
  std::sort(names.begin(), names.end());
  auto out = Array::make();
  for (const auto& n : names) out->push(Value(std::static_pointer_cast<Object>(fileAt((fs::path(path_) / n).string()))));
  return out;
}

// Creates missing parents too and accepts a directory that is already there.
void File::createDirectory() const {
  needPath();
  if (exists() && !isDirectory()) throw Error("A file is in the way of the directory " + path_);
  std::error_code ec;
  fs::create_directories(path_, ec);
  if (ec) fail("Cannot create the directory", path_, ec);
}

void File::copyTo(const FilePtr& destination, bool overwrite) const {
  if (!destination || destination->path_.empty()) throw Error("Parameter newLocation must be a File with a path");
  needExisting();
  const std::string& to = destination->path_;
  // A directory copied into its own subtree would meet its own copy. The "/" keeps neighbours
  // apart: "/a" to "/a/b" is refused, "/a" to "/ab" is not.
  if (to == path_ || to.rfind(path_ + "/", 0) == 0) throw Error("Cannot copy " + path_ + " into itself");
  std::error_code ec;
  if (destination->exists()) {
    if (!overwrite) throw Error("The destination already exists: " + to);
    fs::remove_all(to, ec);
    if (ec) fail("Cannot replace", to, ec);
  }
  // Links inside the tree are copied as links, not as the files they point to.
  fs::copy(path_, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) fail("Cannot copy " + path_ + " to", to, ec);
}

void File::moveTo(const FilePtr& destination, bool overwrite) {
  if (!destination || destination->path_.empty()) throw Error("Parameter newLocation must be a File with a path");
  needExisting();
  std::string to = destination->path_;
  // Moving to the same path does nothing, whereas copyTo() throws in that case.
  if (to == path_) return;
  if (to.rfind(path_ + "/", 0) == 0) throw Error("Cannot move " + path_ + " into itself");
  std::error_code ec;
  if (destination->exists()) {
    if (!overwrite) throw Error("The destination already exists: " + to);
    fs::remove_all(to, ec);
    if (ec) fail("Cannot replace", to, ec);
  }
  fs::rename(path_, to, ec);
  if (ec == std::errc::cross_device_link) {
    // Another file system: copied, and the original removed once the copy is whole.
    ec.clear();
    fs::copy(path_, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec) fs::remove_all(path_, ec);
  }
  // Catches a failure of the rename, the copy or the removal. path_ changes only after success, so
  // this File then follows the moved entry.
  if (ec) fail("Cannot move " + path_ + " to", to, ec);
  path_ = to;
}

void File::deleteFile() const {
  needExisting();
  // A link to a directory is refused as well, because isDirectory() follows it. A link to a file
  // is removed itself and its target stays.
  if (isDirectory()) throw Error("Is a directory, not a file: " + path_);
  std::error_code ec;
  fs::remove(path_, ec);
  if (ec) fail("Cannot delete", path_, ec);
}

void File::deleteDirectory(bool deleteDirectoryContents) const {
  needExisting();
  if (!isDirectory()) throw Error("Not a directory: " + path_);
  std::error_code ec;
  if (deleteDirectoryContents) {
    fs::remove_all(path_, ec);
  } else {
    // If the check itself fails, no message about contents is thrown; remove() is tried and its
    // own result decides, and it refuses a directory that still has entries.
    if (!fs::is_empty(path_, ec) && !ec) throw Error("The directory is not empty: " + path_);
    fs::remove(path_, ec);
  }
  if (ec) fail("Cannot delete", path_, ec);
}

void File::browseForOpen(const std::string& title, const Value& typeFilter) { browse(false, title, typeFilter); }

void File::browseForSave(const std::string& title) { browse(true, title, Value()); }

void File::browse(bool save, const std::string& title, const Value& typeFilter) {
  FileDialog::Request request;
  request.save = save;
  request.title = title;
  // When saving, a directory gets a trailing slash, "/a" to "/a/", which sets it apart from the
  // path of a file. Opening passes the path unchanged.
  if (!path_.empty()) request.start = isDirectory() && save ? path_ + "/" : path_;
  if (!typeFilter.isNull()) {
    auto items = typeFilter.array();
    if (!items) throw Error("Parameter typeFilter must be an array of FileFilter objects");
    // Checks the filters before the dialog is shown, so a wrong element throws without opening
    // anything.
    for (const Value& item : *items) {
      auto filter = item.as<FileFilter>();
      if (!filter) throw Error("Parameter typeFilter must hold only FileFilter objects");
      request.filters.push_back(filter);
    }
  }
  // Captured by the callback to keep the File alive until the dialog answers. shared_from_this()
  // requires that the File is already owned by a shared_ptr.
  auto self = std::static_pointer_cast<File>(shared_from_this());
  FileDialog::show(request, [self](std::optional<std::string> chosen) {
    // Anything but an absolute path, including no choice at all, counts as cancelled and leaves
    // path_ alone. On success the path is set before the event goes out, so listeners of "select"
    // already see the chosen file.
    if (chosen && !chosen->empty() && (*chosen)[0] == '/') {
      self->path_ = normalized(*chosen);
      self->dispatchEvent(std::make_shared<Event>("select"));
    } else {
      self->dispatchEvent(std::make_shared<Event>("cancel"));
    }
  });
}

}  // namespace brindle::display
