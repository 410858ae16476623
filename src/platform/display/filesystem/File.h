#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/Array.h"
#include "platform/display/events/EventDispatcher.h"

namespace brindle::display {

class File;
using FilePtr = std::shared_ptr<File>;

// A path on the desktop's file system and what can be done with it. A File with no path
// (made without one) only answers `exists` (false) and the dialogs. Errors name the path.
class File : public EventDispatcher {
  BRINDLE_OBJECT
 public:
  // A native absolute path, a "file:" URL, or "app:/" and "app-storage:/" URLs (below the
  // application and storage directories); empty for a File without a path.
  explicit File(const std::string& path = "");

  // The folder the application runs from.
  static FilePtr applicationDirectory();
  // This project's own folder for its data, below the user's data folder (XDG_DATA_HOME, or
  // ~/.local/share): made on first use.
  static FilePtr applicationStorageDirectory();
  static FilePtr documentsDirectory();
  static FilePtr desktopDirectory();
  static FilePtr userDirectory();
  // What `modificationDate` turns a time (milliseconds since 1970) into; a number until a
  // module gives it its date class.
  static std::function<Value(double)> makeDate;

  const std::string& nativePath() const { return path_; }
  void setNativePath(const std::string& path);
  std::string url() const;
  void setUrl(const std::string& url);
  std::string name() const;
  Value extension() const;
  bool exists() const;
  bool isDirectory() const;
  bool isHidden() const;
  double size() const;
  Value modificationDate() const;
  FilePtr parent() const;

  // The path below (or beside, with "..") this one; an absolute path stands for itself.
  FilePtr resolvePath(const std::string& path) const;
  ArrayPtr getDirectoryListing() const;
  void createDirectory() const;
  // Copies this file or folder (with everything in it) to `destination`; an existing
  // destination is an error unless `overwrite`.
  void copyTo(const FilePtr& destination, bool overwrite = false) const;
  // Moves it; afterwards this File is the destination.
  void moveTo(const FilePtr& destination, bool overwrite = false);
  void deleteFile() const;
  // A folder that holds anything is removed only with `deleteDirectoryContents`.
  void deleteDirectory(bool deleteDirectoryContents = false) const;

  // The desktop's dialogs: "select" with this File set to the chosen path, or "cancel".
  void browseForOpen(const std::string& title, const Value& typeFilter = Value());
  void browseForSave(const std::string& title);

  std::string toString() const override { return path_; }

 private:
  void needPath() const;
  void needExisting() const;
  void browse(bool save, const std::string& title, const Value& typeFilter);
  std::string path_;
};

}  // namespace brindle::display
