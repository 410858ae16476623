/*
 * Opens project databases and answers questions about the items in them: the id of a path, the
 * path of an id, an item's content, its MIME type and its editor. Items form a tree in the
 * ProjectStructure table, linked by parentId, with -1 as the parent of the top level. The path
 * functions walk this tree with one query per level, using the connection that openProject puts in
 * its record. The MIME table and onProjectConnection are shared by the whole process.
 */
#include "project/ProjectHelper.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "core/Record.h"
#include "core/Trace.h"
#include "platform/display/window/Assets.h"
#include "project/EditorType.h"
#include "project/MimeMappings.h"
#include "project/PagedSqlReader.h"
#include "project/SqlScriptRunner.h"
#include "project/Sqlite.h"
#include "project/SqliteConnection.h"

namespace brindle {

// Optional hook that openProject calls with the new connection before it reads the configuration.
// An error thrown by it makes the opening fail and closes the connection.
std::function<void(const std::shared_ptr<SqliteConnection>&)> ProjectHelper::onProjectConnection;

namespace {

constexpr const char* kUpgradeScript = "initProject_1_01.sql";
// A project whose stored schemaVersion is below this is upgraded while it is being opened.
constexpr double kSchemaVersion = 1.01;
constexpr const char* kOctetStream = "application/octet-stream";

// Binary mode keeps the line endings of the asset as they are in the file.
std::string readTextAsset(const std::string& name) {
  std::string path = display::Assets::applicationDirectory() + "/assets/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("Asset not found: " + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The MIME types by extension, with the dot as part of the key. The mutex guards the pointer,
// which setMappings can replace.
struct MimeTable {
  MimeTable() : mappings(Record::make()) {
    for (const MimeMapping& m : defaultMimeMappings()) mappings->set(m.extension, m.mimeType);
  }
  std::mutex mutex;
  RecordPtr mappings;
};

MimeTable& mimeTable() {
  static MimeTable table;
  return table;
}

// A null or a number matches nothing, and letter case counts, so "XML" is not "xml".
bool isText(const Value& v, const char* text) {
  return v.isString() && v.str() == text;
}

template <class... T>
bool isAnyOf(const Value& v, T... texts) {
  return (isText(v, texts) || ...);
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(b, e - b + 1);
}

// Keeps empty parts: "/docs/a.txt" gives "", "docs" and "a.txt". getProjectIDFromPath skips the
// empty ones.
ArrayPtr splitPath(const std::string& path) {
  auto parts = Array::make();
  size_t start = 0;
  while (true) {
    size_t at = path.find('/', start);
    parts->push(path.substr(start, at == std::string::npos ? at : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

// Reads the single configuration row; raises unless there is exactly one.
void readConfiguration(const std::shared_ptr<Connection>& connection,
                       const PagedSqlReader::RowCallback& onRow) {
  PagedSqlReader::read(
      connection, 1, "SELECT * FROM ProjectConfiguration",
      [](int64_t count) {
        // The count arrives before the first row, so onRow is not called for an empty table or one
        // with several rows.
        if (count != 1) throw Error("Broken project configuration structure");
      },
      onRow, nullptr);
}

}  // namespace

const ClassInfo& ProjectHelper::staticClassInfo() {
  // clang-format off
  static const ClassInfo info = ClassBuilder<ProjectHelper>("ProjectHelper")
      .staticProperty("_mappings", [] { return ProjectHelper::mappings(); },
                      [](const Value& v) { ProjectHelper::setMappings(Conv<RecordPtr>::from(v)); })
      .staticMethod("openProject",
                    [](std::string fileName) { return ProjectHelper::openProject(fileName); })
      .staticMethod("getProjectIDFromPath",
                    [](std::shared_ptr<Connection> c, ArrayPtr parts) {
                      return ProjectHelper::getProjectIDFromPath(c, parts);
                    })
      .staticMethod("getProjectPathID",
                    [](std::shared_ptr<Connection> c, Value path) {
                      return ProjectHelper::getProjectPathID(c, path);
                    })
      .staticMethod("getProjectPathFromID",
                    [](std::shared_ptr<Connection> c, Value id) {
                      return ProjectHelper::getProjectPathFromID(c, id);
                    })
      .staticMethod("getPathContent",
                    [](std::shared_ptr<Connection> c, std::string path) {
                      return ProjectHelper::getPathContent(c, path);
                    })
      .staticMethod("getMimeType", [](Value ext) { return ProjectHelper::getMimeType(ext); })
      .staticMethod("getScriptContentTypeByExtension",
                    [](Value ext) { return ProjectHelper::getScriptContentTypeByExtension(ext); })
      .staticMethod("getEditorType",
                    [](Value ext, Value mime) {
                      return Value(ProjectHelper::getEditorType(ext, mime));
                    })
      .build();
  // clang-format on
  return info;
}

RecordPtr ProjectHelper::openProject(const std::string& fileName) {
  // These defaults stay in the record until copyConfiguration overwrites them.
  auto project = Record::make(
      {{"connection", Value()}, {"config_startId", -1}, {"defaultCloudSystemId", Value()}});
  std::shared_ptr<SqliteConnection> connection = Sqlite::open(fileName);
  project->set("connection", connection);
  try {
    if (onProjectConnection) onProjectConnection(connection);
    auto copyConfiguration = [&project](const Value& row) {
      auto r = row.record();
      project->set("config_startId", r ? r->get("startId").toInt() : 0);
      project->set("defaultCloudSystemId", r ? r->get("defaultCloudSystemId") : Value());
    };
    bool upgraded = false;
    readConfiguration(connection, [&](const Value& row) {
      auto r = row.record();
      // A row that is not a record counts as version 0 and so leads to the upgrade.
      double version = r ? r->get("schemaVersion").toFloat() : 0.0;
      if (version < kSchemaVersion) {
        // The script can run inside this callback because PagedSqlReader closes its request before
        // it hands out the row.
        SqlScriptRunner::run(connection, readTextAsset(kUpgradeScript), false);
        upgraded = true;
      } else {
        copyConfiguration(row);
      }
    });
    // The row seen before the upgrade may be out of date, so the configuration is read again. This
    // second pass does not look at the version, so the script runs at most once per opening.
    if (upgraded) readConfiguration(connection, copyConfiguration);
  } catch (...) {
    try {
      connection->close();
    } catch (const std::exception& e) {
      // A failure to close is only traced, so that the `throw` below still passes on the error
      // that stopped the opening.
      BRINDLE_TRACE("ProjectHelper", "Can't close broken connection " + errorValue(e).toString());
    }
    throw;
  }
  return project;
}

// Walks down from parentId -1, using the id found at each level as the parent for the next. For
// "/docs/a.txt" it first looks for "docs" under -1, then for name "a" with extension "txt" under
// the id of "docs". The answer is -1 as soon as a level is not found, and also when there are no
// usable parts.
int64_t ProjectHelper::getProjectIDFromPath(const std::shared_ptr<Connection>& connection,
                                            const ArrayPtr& parts) {
  Value current = -1;
  if (!parts) return -1;
  for (const Value& part : *parts) {
    if (part.isNull()) continue;
    std::string level = part.toString();
    if (level.empty()) continue;
    // A leading dot (".config") names the item; it never starts an extension.
    size_t firstDot = level.find('.');
    // The first dot decides whether there is an extension and the last dot where it starts.
    // "a.tar.gz" is name "a.tar" with extension "gz", while ".a.b" is looked up whole, without an
    // extension.
    bool hasExtension = firstDot != std::string::npos && firstDot > 0;
    size_t lastDot = level.rfind('.');
    ArrayPtr params;
    std::string sql;
    if (hasExtension) {
      sql =
          "SELECT id FROM ProjectStructure WHERE parentId=? and name=? and extension=? and "
          "deleted IS NULL";
      params = Array::make({current, level.substr(0, lastDot), level.substr(lastDot + 1)});
    } else {
      // A separate query is needed because `extension=?` with a bound NULL is never true in SQL.
      sql =
          "SELECT id FROM ProjectStructure WHERE parentId=? and name=? and extension IS NULL and "
          "deleted IS NULL";
      params = Array::make({current, level});
    }
    bool matched = false;
    Value id;
    PagedSqlReader::read(
        connection, 1, sql, nullptr,
        [&](const Value& row) {
          // Kept apart from `id`, so that finding no row can be told from a row without an id. If
          // several rows match, the last one read wins.
          matched = true;
          id = row.record() ? row.record()->get("id") : Value();
        },
        nullptr, params);
    if (!matched) return -1;
    current = id;
  }
  return current.toInt();
}

// Accepts path text in looser form than getProjectIDFromPath but insists on a leading slash. "
// \docs\a.txt " is trimmed and becomes "/docs/a.txt", whereas "docs/a.txt" gives -1. Problems with
// the path are answered with -1, not with an error.
int64_t ProjectHelper::getProjectPathID(const std::shared_ptr<Connection>& connection,
                                        const Value& path) {
  if (!connection || path.isNull()) return -1;
  std::string p = trimmed(path.toString());
  if (p.empty()) return -1;
  for (char& ch : p) {
    if (ch == '\\') ch = '/';
  }
  if (p[0] != '/') return -1;
  int64_t id = getProjectIDFromPath(connection, splitPath(p));
  if (id < 0) return -1;
  // Stays -1 if the item has gone by the time of this second query.
  int64_t result = -1;
  PagedSqlReader::read(
      connection, 1, "SELECT id FROM ProjectStructure WHERE Id=?", nullptr,
      [&](const Value& row) { result = row.record() ? row.record()->get("id").toInt() : 0; },
      nullptr, Array::make({id}));
  return result;
}

// Climbs from the item to the top level and builds the path from its end. For a.txt inside the
// type 0 item docs, `path` goes from "a.txt" to "docs/a.txt" and then to "/docs/a.txt". An id that
// is itself a type 0 item gives a path with a slash at its end, such as "/docs/".
Value ProjectHelper::getProjectPathFromID(const std::shared_ptr<Connection>& connection,
                                          const Value& id) {
  Value current = id;
  std::optional<std::string> path = std::string();
  // Any value other than -1 would do: it only has to let the loop start.
  Value parent = -2;
  bool ended = false;  // no result: a missing or deleted item on the way up
  for (int level = 0; !same(parent, -1); ++level) {
    // A parentId chain that comes back to itself would climb forever.
    if (level >= kMaxPathLevels) return {};
    PagedSqlReader::read(
        connection, 1,
        "SELECT parentId, type, name, extension FROM ProjectStructure WHERE id=? and deleted IS "
        "NULL",
        [&](int64_t count) {
          if (count != 1) {
            // Setting the parent to -1 stops the loop, and `ended` marks that the stop is not a
            // real arrival at the top.
            parent = -1;
            ended = true;
          }
        },
        [&](const Value& value) {
          // When the count is above one the rows are still delivered, and they must not undo the
          // decision made in the count callback.
          if (ended) return;
          auto row = value.record();
          if (!row || row->get("parentId").isNull()) {
            parent = -1;
            ended = true;
            return;
          }
          parent = row->get("parentId");
          const Value& extension = row->get("extension");
          std::string name = row->get("name").toString();
          std::string suffix = extension.isNull() ? "" : "." + extension.toString();
          if (row->get("type").toInt() == 0) {
            path = name + suffix + "/" + *path;
          } else {
            // An item of another type starts the path afresh and drops what was gathered below it.
            path = name + suffix;
          }
          // At the top the path gets its leading slash and the loop ends. Otherwise the parent
          // becomes the item to look up next.
          if (same(parent, -1)) {
            path = "/" + *path;
          } else {
            current = parent;
          }
        },
        nullptr, Array::make({current}));
  }
  if (ended) return {};
  return *path;
}

// Unlike getProjectPathID, it raises an error when the path is not found. The leading slash is
// optional, since empty parts are skipped, but spaces and backslashes are taken literally.
Value ProjectHelper::getPathContent(const std::shared_ptr<Connection>& connection,
                                    const std::string& path) {
  if (!connection) throw Error("Project not connected.");
  int64_t id = getProjectIDFromPath(connection, splitPath(path));
  if (id < 0) throw Error("Path not found: " + path);
  Value content;
  PagedSqlReader::read(
      connection, 1, "SELECT content FROM ProjectStructure WHERE id=?",
      [&path](int64_t count) {
        // Catches an item that has gone since its id was found. An item that exists with null
        // content gives null instead of an error.
        if (count <= 0) throw Error("Path not found: " + path);
      },
      [&content](const Value& row) {
        content = row.record() ? row.record()->get("content") : Value();
      },
      nullptr, Array::make({id}));
  return content;
}

// Accepts the extension with or without its dot: "txt" and ".txt" both look up ".txt". Letter case
// is left as it is, and a key that is not in the table gives the octet-stream type.
std::string ProjectHelper::getMimeType(const Value& extension) {
  if (extension.isNull()) return kOctetStream;
  std::string key = extension.toString();
  if (key.empty() || key[0] != '.') key = "." + key;
  // This copy of the pointer keeps the record alive during the lookup, even if setMappings
  // replaces the table meanwhile.
  RecordPtr table = mappings();
  const Value& type = table->get(key);
  return type.isNull() ? kOctetStream : type.toString();
}

// Expects the extension in lower case and without its dot, so ".xml" falls through to text/plain.
std::string ProjectHelper::getScriptContentTypeByExtension(const Value& extension) {
  if (isText(extension, "xml")) return "text/xml";
  if (isAnyOf(extension, "html", "htm", "shtml", "shtm")) return "text/html";
  if (isText(extension, "xhtml")) return "application/xhtml+xml";
  if (isText(extension, "svg")) return "image/svg+xml";
  if (isText(extension, "js")) return "application/javascript";
  return "text/plain";
}

// The order of the tests settles mixed cases. Extension "lua" wins over every MIME type, and "js"
// with "text/plain" is still JAVA_SCRIPT. Extension "html" with "text/plain" is TEXT, because the
// plain text test comes before the XML one.
EnumPtr ProjectHelper::getEditorType(const Value& extension, const Value& mimeType) {
  if (isText(extension, "lua")) return EditorType::get(EditorType::LUA_SCRIPT);
  if (isText(extension, "js") ||
      isAnyOf(mimeType, "application/javascript", "application/x-javascript", "text/javascript")) {
    return EditorType::get(EditorType::JAVA_SCRIPT);
  }
  if (isAnyOf(mimeType, "text/plain", "application/json") || isText(extension, "txt")) {
    return EditorType::get(EditorType::TEXT);
  }
  if (isAnyOf(mimeType, "text/xml", "application/xml", "text/html", "application/xhtml+xml",
              "image/svg+xml") ||
      isAnyOf(extension, "xml", "html", "htm", "shtml", "shtm", "xhtml", "svg")) {
    return EditorType::get(EditorType::XML);
  }
  return EditorType::get(EditorType::UNKNOWN);
}

// Answers the shared record and not a copy, so entries set in it affect later lookups. The lock
// covers fetching the pointer, not the use of the record afterwards.
RecordPtr ProjectHelper::mappings() {
  MimeTable& t = mimeTable();
  std::lock_guard lock(t.mutex);
  return t.mappings;
}

void ProjectHelper::setMappings(RecordPtr mappings) {
  MimeTable& t = mimeTable();
  std::lock_guard lock(t.mutex);
  // Null becomes an empty record because getMimeType reads the table without a null check. Each
  // lookup then gives the octet-stream type.
  t.mappings = mappings ? std::move(mappings) : Record::make();
}

}  // namespace brindle
