#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/Object.h"

namespace brindle {

class Connection;
class SqliteConnection;

// The project database: a project's tree of folders and files in the table ProjectStructure
// and its one configuration row in ProjectConfiguration. Opens such databases (upgrading old
// ones), maps between project paths (/lib/util.lua) and item ids, and classifies files by
// extension. Static only.
class ProjectHelper : public Object {
  BRINDLE_OBJECT
 public:
  // Opens the database, hands the connection to `onProjectConnection`, reads (and when older
  // than 1.01 upgrades) the configuration. Answers the record { connection, config_startId,
  // defaultCloudSystemId }. On failure the connection is closed and the error raised.
  static RecordPtr openProject(const std::string& fileName);
  // The id of the item that the path levels `parts` lead to from the root, or -1.
  static int64_t getProjectIDFromPath(const std::shared_ptr<Connection>& connection,
                                      const ArrayPtr& parts);
  // The id of the item at the project path `path` ("\" counts as "/"), or -1.
  static int64_t getProjectPathID(const std::shared_ptr<Connection>& connection, const Value& path);
  // The project path of the item `id` (folders end with "/"), or null when it, or a folder
  // above it, is missing or deleted.
  static Value getProjectPathFromID(const std::shared_ptr<Connection>& connection, const Value& id);
  // The stored content (text or bytes) of the item at `path`, a path already in project form
  // ("/" separated, leading "/"). Raises "Project not connected." without a connection and
  // "Path not found: " + path without such an item.
  static Value getPathContent(const std::shared_ptr<Connection>& connection,
                              const std::string& path);

  // The MIME type of a file extension (with or without its dot; letter case counts).
  static std::string getMimeType(const Value& extension);
  // The content type under which a script or markup file is delivered (extension without dot).
  static std::string getScriptContentTypeByExtension(const Value& extension);
  // The editor that suits a file (extension without dot), a value of EditorType.
  static EnumPtr getEditorType(const Value& extension, const Value& mimeType);

  // The extension-to-MIME table, a record in table order. Replacing it replaces the table.
  static RecordPtr mappings();
  static void setMappings(RecordPtr mappings);

  // Told of every connection that openProject opens, before the configuration is read; the
  // script host keeps it for its module loader.
  static std::function<void(const std::shared_ptr<SqliteConnection>&)> onProjectConnection;

  // How many folder levels getProjectPathFromID climbs before it takes the chain for a loop.
  static constexpr int kMaxPathLevels = 1024;
};

}  // namespace brindle
