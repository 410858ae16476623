/*
 * Checks how ProjectHelper opens a project database, upgrades an old schema, and translates
 * between item paths, ids and content. Each test builds its own database file from an SQL script,
 * closes it, and lets openProject open it again. The connection comes back in the project record
 * and also through the static onProjectConnection hook, which the fixture borrows so that it can
 * inspect and close connections even when openProject throws. A derived fixture adds a tree of
 * items with deleted, cyclic, orphaned and duplicate entries for the path tests.
 */
#include "project/ProjectHelper.h"

#include <gtest/gtest.h>

#include "app/Env.h"
#include "core/Array.h"
#include "core/Bytes.h"
#include "core/Error.h"
#include "core/ErrorOf.h"
#include "core/Record.h"
#include "project/Sqlite.h"
#include "project/SqliteConnection.h"
#include "project/SqliteResultSet.h"
#include "project/TempDir.h"

namespace brindle {
namespace {

// A project database as schema 1.0 left it.
const char* const kSchema10 =
    "CREATE TABLE ProjectStructure (id INTEGER PRIMARY KEY, parentId INTEGER, type INTEGER, "
    "name TEXT, extension TEXT, content BLOB);\n"
    "CREATE TABLE ProjectConfiguration (schemaVersion REAL, startId INTEGER, "
    "defaultCloudSystemId);\n";

// Keeps the connection that openProject reports last, so a test that opens a second project has to
// close the first one itself.
class ProjectHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installedHook = ProjectHelper::onProjectConnection;
    // The lambda holds this fixture, so TearDown has to take it out of the static hook before the
    // fixture is destroyed.
    ProjectHelper::onProjectConnection = [this](const std::shared_ptr<SqliteConnection>& c) {
      stored = c;
    };
  }
  void TearDown() override {
    ProjectHelper::onProjectConnection = installedHook;  // the script host's, as the suite installed it
    // Still null when no connection reached the hook, as with a file that is not a database.
    if (stored) stored->close();
  }
  // The hook is static and shared by the whole test program, so its earlier value is kept here and
  // put back.
  std::function<void(const std::shared_ptr<SqliteConnection>&)> installedHook;

  // Creates a database file by running `script` on it.
  std::string makeDatabase(const std::string& name, const std::string& script) {
    std::string file = dir.file(name);
    auto c = Sqlite::open(file);
    Env::runSQL(c, script, false);
    // Closed before the path is returned, so openProject starts on a finished file that no other
    // connection holds.
    c->close();
    return file;
  }
  // Returns the first column of the first row. Closing the result set takes it off the
  // connection's requests list, which tests compare with empty.
  Value queryOne(SqliteConnection& c, const std::string& sql) {
    auto rs = c.query(sql);
    Value v = rs->getResult(0);
    rs->close();
    return v;
  }

  test::TempDir dir;
  std::shared_ptr<SqliteConnection> stored;
};

// The starting row has schema version 1.0, start id 7 and cloud system 'cloud-1'. The upgrade must
// raise the version to 1.01, keep the other two values, and add the columns deleted and modified,
// which kSchema10 lacks.
TEST_F(ProjectHelperTest, UpgradesASchema10DatabaseOnce) {
  std::string file =
      makeDatabase("p.db", std::string(kSchema10) +
                               "INSERT INTO ProjectStructure VALUES (1, -1, 1, 'Main', 'lua', 'x');"
                               "INSERT INTO ProjectConfiguration VALUES (1.0, 7, 'cloud-1');");
  RecordPtr project = ProjectHelper::openProject(file);
  auto c = project->get("connection").as<SqliteConnection>();
  ASSERT_TRUE(c);
  EXPECT_EQ(c, stored);
  EXPECT_EQ(project->get("config_startId").intValue(), 7);
  EXPECT_EQ(project->get("defaultCloudSystemId").str(), "cloud-1");
  // One text carries two checks: the configuration still has a single row, and that row holds the
  // new version.
  EXPECT_EQ(queryOne(*c, "SELECT count(*) || ' ' || schemaVersion FROM ProjectConfiguration").str(),
            "1 1.01");
  // The item existed before the two columns did, so this shows that the upgrade filled modified
  // for old rows while leaving deleted null.
  EXPECT_EQ(queryOne(*c,
                     "SELECT count(*) FROM ProjectStructure WHERE deleted IS NULL AND "
                     "modified IS NOT NULL")
                .str(),
            "1");
  EXPECT_EQ(ProjectHelper::getProjectPathID(c, "/Main.lua"), 1);
  // The trigger of the script keeps the modification time.
  c->query("UPDATE ProjectStructure SET modified = 0")->close();
  // This statement does not name modified, so a value other than 0 afterwards can only come from
  // the trigger.
  c->query("UPDATE ProjectStructure SET content = 'y'")->close();
  EXPECT_NE(queryOne(*c, "SELECT modified FROM ProjectStructure").str(), "0");
  EXPECT_TRUE(c->requests->empty());
  // The first connection is closed and forgotten here because the next openProject puts its own
  // connection into stored, and TearDown closes only that one.
  c->close();
  stored = nullptr;

  // Upgraded once, read directly from then on: a second upgrade would fail on its ALTERs.
  RecordPtr again = ProjectHelper::openProject(file);
  EXPECT_EQ(again->get("config_startId").intValue(), 7);
}

// Version 1.01 needs no upgrade, so the file may lack the ProjectStructure table, and opening must
// not create it. The untyped startId column keeps 12.9 as a real number, which is read as the
// integer 12.
TEST_F(ProjectHelperTest, ReadsACurrentConfigurationAsItIs) {
  std::string file = makeDatabase(
      "p.db",
      "CREATE TABLE ProjectConfiguration (schemaVersion, startId, defaultCloudSystemId);"
      "INSERT INTO ProjectConfiguration VALUES (1.01, 12.9, NULL);");
  RecordPtr project = ProjectHelper::openProject(file);
  EXPECT_EQ(project->get("config_startId").intValue(), 12);
  EXPECT_TRUE(project->get("defaultCloudSystemId").isNull());
  auto c = project->get("connection").as<SqliteConnection>();
  EXPECT_EQ(
      queryOne(*c, "SELECT count(*) FROM sqlite_master WHERE name = 'ProjectStructure'").str(),
      "0");
}

// In each case opening starts, reaches the hook and then fails. Four things must hold afterwards:
// the error names the cause, no result set is left listed, the connection is closed, and the file
// has the same bytes as before.
TEST_F(ProjectHelperTest, ABrokenDatabaseIsClosedAndLeftAsItWas) {
  // Version 1.0 asks for an upgrade. The third case uses that: its table already has a deleted
  // column, so the ALTER that adds it fails. The second case inserts this row twice to break the
  // rule of exactly one configuration row.
  const char* config = "INSERT INTO ProjectConfiguration VALUES (1.0, 1, NULL);";
  struct Case {
    const char* name;
    std::string script;
    std::string error;
  } cases[] = {
      {"no configuration row", kSchema10, "Broken project configuration structure"},
      {"two configuration rows", std::string(kSchema10) + config + config,
       "Broken project configuration structure"},
      {"an upgrade that cannot run",
       "CREATE TABLE ProjectStructure (id INTEGER PRIMARY KEY, parentId, type, name, extension, "
       "content, deleted);\n"
       "CREATE TABLE ProjectConfiguration (schemaVersion, startId, defaultCloudSystemId);\n" +
           std::string(config),
       "Error while executing ALTER TABLE ProjectStructure ADD COLUMN deleted INTEGER (duplicate "
       "column name: deleted)"},
      {"no project tables", "CREATE TABLE other (x);",
       "Error while executing SELECT count(*) as Cnt FROM (SELECT * FROM ProjectConfiguration) "
       "(no such table: ProjectConfiguration)"},
  };
  for (const Case& k : cases) {
    std::string file = makeDatabase(std::string(k.name) + ".db", k.script);
    std::string before = test::TempDir::read(file);
    // Cleared for each case, so the check below cannot pass on the connection of the previous one.
    stored = nullptr;
    EXPECT_EQ(errorOf([&] { ProjectHelper::openProject(file); }), k.error) << k.name;
    ASSERT_TRUE(stored) << k.name;
    EXPECT_TRUE(stored->requests->empty()) << k.name;
    // A closed connection refuses requests with this message, which proves that openProject closed
    // it itself, before TearDown gets the chance.
    EXPECT_EQ(errorOf([&] { stored->request("SELECT 1"); }),
              "Error while executing SELECT 1 (Database connection closed)")
        << k.name;
    EXPECT_EQ(test::TempDir::read(file), before) << k.name;
  }
  stored = nullptr;
  // Here opening the file already fails, so the hook is not called and stored stays null, unlike
  // in the cases above.
  std::string text = dir.write("notes.txt", std::string(2048, 'n'));
  EXPECT_EQ(errorOf([&] { ProjectHelper::openProject(text); }),
            "Can't open database " + text + " (file is not a database)");
  EXPECT_FALSE(stored);
  EXPECT_EQ(test::TempDir::read(text), std::string(2048, 'n'));
}

// A small project tree, upgraded from 1.0 like any older project.
class ProjectTreeTest : public ProjectHelperTest {
 protected:
  // Parent -1 is the top level. Items 10 and 11 are each other's parent, 12 has a null parent, 14
  // has a null type, and 15 and 16 share one name. Item 8 is not deleted itself but lies in folder
  // 7, which is.
  void SetUp() override {
    // The base has to install its hook first, or the connection opened below would not reach
    // stored and TearDown would not close it.
    ProjectHelperTest::SetUp();
    std::string file = makeDatabase(
        "tree.db", std::string(kSchema10) +
                       "INSERT INTO ProjectConfiguration VALUES (1.0, 1, NULL);\n"
                       "INSERT INTO ProjectStructure (id, parentId, type, name, extension, content)"
                       " VALUES\n"
                       "  (1, -1, 1, 'Main', 'lua', 'print(1)'),\n"
                       "  (2, -1, 0, 'lib', NULL, NULL),\n"
                       "  (3, 2, 1, 'util', 'lua', 'return {}'),\n"
                       "  (4, -1, 1, 'archive.tar', 'gz', x'1f8b'),\n"
                       "  (5, -1, 1, '.config', NULL, 'k=v'),\n"
                       "  (6, -1, 1, 'old', 'lua', 'gone'),\n"
                       "  (7, -1, 0, 'trash', NULL, NULL),\n"
                       "  (8, 7, 1, 'inner', 'lua', 'hidden'),\n"
                       "  (9, -1, 1, 'it''s', 'lua', 'quoted'),\n"
                       "  (10, 11, 0, 'ping', NULL, NULL),\n"
                       "  (11, 10, 0, 'pong', NULL, NULL),\n"
                       "  (12, NULL, 1, 'orphan', 'lua', NULL),\n"
                       "  (13, -1, 1, 'empty', 'txt', NULL),\n"
                       "  (14, 2, NULL, 'untyped', NULL, NULL),\n"
                       "  (15, -1, 1, 'dup', 'lua', 'first'),\n"
                       "  (16, -1, 1, 'dup', 'lua', 'second');\n");
    project = ProjectHelper::openProject(file);
    db = project->get("connection").as<SqliteConnection>();
    // Marked only now because the deleted column does not exist before openProject has upgraded
    // the schema.
    db->query("UPDATE ProjectStructure SET deleted = 1 WHERE id IN (6, 7)")->close();
  }

  RecordPtr project;
  std::shared_ptr<SqliteConnection> db;
};

// A path must start with a separator, though blanks around it are ignored, backslashes count as
// slashes and empty segments are skipped. The extension is what follows the last dot, so
// archive.tar.gz is name archive.tar with extension gz, while .config is a name without extension.
// Letter case matters, '..' is not resolved, and a deleted folder hides its content. Whatever is
// not found gives -1.
TEST_F(ProjectTreeTest, FindsItemsByPath) {
  const std::pair<Value, int64_t> cases[] = {
      {"/Main.lua", 1},
      {"/lib/util.lua", 3},
      {"  /lib/util.lua \t", 3},
      {"\\lib\\util.lua", 3},
      {"/lib/", 2},
      {"//lib//util.lua", 3},
      {"/archive.tar.gz", 4},
      {"/.config", 5},
      {"/it's.lua", 9},
      {"lib/util.lua", -1},
      {"/", -1},
      {"", -1},
      {Value(), -1},
      {"/old.lua", -1},
      {"/trash/inner.lua", -1},
      {"/lib/../Main.lua", -1},
      {"/Main.lua' OR '1'='1", -1},
      {"/x'; DROP TABLE ProjectStructure; --", -1},
      {"/main.lua", -1},
  };
  for (const auto& [path, id] : cases) {
    EXPECT_EQ(ProjectHelper::getProjectPathID(db, path), id) << path.toString();
  }
  // Without a connection the lookup also answers -1 instead of throwing.
  EXPECT_EQ(ProjectHelper::getProjectPathID(nullptr, "/Main.lua"), -1);
  // The array form takes the segments already split. Empty and null ones are skipped, so this
  // walks from -1 to lib (2) and on to util.lua (3).
  EXPECT_EQ(ProjectHelper::getProjectIDFromPath(db, Array::make({"", "lib", "util.lua"})), 3);
  EXPECT_EQ(ProjectHelper::getProjectIDFromPath(db, Array::make({Value(), "", "Main.lua"})), 1);
  EXPECT_EQ(ProjectHelper::getProjectIDFromPath(db, Array::make()), -1);
  // Two items of the same name: the one SQLite delivers last.
  auto rs = db->query(
      "SELECT id FROM ProjectStructure WHERE parentId=-1 and name='dup' and extension='lua' and "
      "deleted IS NULL");
  auto rows = rs->results();
  rs->close();
  EXPECT_EQ(ProjectHelper::getProjectPathID(db, "/dup.lua"),
            rows->at(rows->size() - 1).record()->get("id").toInt());
  // All 16 rows are still there, so the quotes and SQL words in the paths above were taken as part
  // of a name and not run.
  EXPECT_EQ(queryOne(*db, "SELECT count(*) FROM ProjectStructure").str(), "16");
  EXPECT_TRUE(db->requests->empty());
}

// Each path is built by following parentId up to -1: item 3 has parent 2, whose parent is -1,
// which gives /lib/util.lua. Items whose type is 0 or null end in a slash. An unknown id, a
// deleted item or ancestor, a null parent and the loop between 10 and 11 all give null, so the
// walk must end on a cycle too.
TEST_F(ProjectTreeTest, BuildsPathsFromIds) {
  const std::pair<Value, Value> cases[] = {
      {1, "/Main.lua"},   {3, "/lib/util.lua"},  {2, "/lib/"},           {4, "/archive.tar.gz"},
      {5, "/.config"},    {14, "/lib/untyped/"}, {"3", "/lib/util.lua"}, {99, Value()},
      {6, Value()},       {8, Value()},          {10, Value()},          {12, Value()},
      {Value(), Value()},
  };
  for (const auto& [id, path] : cases) {
    Value got = ProjectHelper::getProjectPathFromID(db, id);
    // Comparing the kind as well keeps a null result apart from a text.
    EXPECT_EQ(got.kind(), path.kind()) << id.toString();
    EXPECT_EQ(got.str(), path.str()) << id.toString();
  }
}

// Text content comes back as a string and a blob as Bytes. An existing item with null content
// gives null, whereas a path that leads nowhere throws, so callers can tell the two apart.
TEST_F(ProjectTreeTest, ReadsContentByPath) {
  EXPECT_EQ(ProjectHelper::getPathContent(db, "/lib/util.lua").str(), "return {}");
  Value bytes = ProjectHelper::getPathContent(db, "/archive.tar.gz");
  ASSERT_TRUE(bytes.bytes());
  EXPECT_EQ(bytes.bytes()->toString(), "\x1f\x8b");
  EXPECT_TRUE(ProjectHelper::getPathContent(db, "/empty.txt").isNull());
  EXPECT_EQ(errorOf([&] { ProjectHelper::getPathContent(db, "/trash/inner.lua"); }),
            "Path not found: /trash/inner.lua");
  EXPECT_EQ(errorOf([&] { ProjectHelper::getPathContent(db, "/lib/../Main.lua"); }),
            "Path not found: /lib/../Main.lua");
  EXPECT_EQ(errorOf([&] { ProjectHelper::getPathContent(nullptr, "/Main.lua"); }),
            "Project not connected.");
  // The same methods called by name with plain values, where the connection has to pass through a
  // Value and back.
  const ClassInfo& helper = ProjectHelper::staticClassInfo();
  EXPECT_EQ(helper.callStatic("getPathContent", std::vector<Value>{Value(db), "/Main.lua"}).str(),
            "print(1)");
  EXPECT_EQ(helper.callStatic("getProjectPathID", std::vector<Value>{Value(db), "/lib/"}).toInt(),
            2);
  EXPECT_EQ(helper.callStatic("getProjectPathFromID", std::vector<Value>{Value(db), 3}).str(),
            "/lib/util.lua");
  // Opens a file that was upgraded in SetUp and is still in use by db, so this is a second
  // connection to it.
  EXPECT_EQ(helper.callStatic("openProject", std::vector<Value>{dir.file("tree.db")})
                .record()
                ->get("config_startId")
                .toInt(),
            1);
  stored->close();
}

}  // namespace
}  // namespace brindle
