/*
 * Checks how scripts get at project sources: a path is normalized, its content is looked up in the
 * project folder or in an open project database, and `require` runs what was found. The database
 * is reached through the static DefaultLuaVars::connection, so tests that open one must clear it
 * afterwards. ScriptHarness runs the Lua code and collects the lines it reports, and most tests
 * end by checking those lines or the returned value. Other tests cover the contents of Lib and the
 * format of printed lines.
 */
#include <gtest/gtest.h>

#include "app/Env.h"
#include "host/DefaultLuaVars.h"
#include "host/ScriptHarness.h"
#include "project/ProjectHelper.h"
#include "project/Sqlite.h"
#include "project/SqliteConnection.h"

namespace test {
namespace {

using hlua::DefaultLuaVars;

// Outer spaces are trimmed and backslashes become slashes, so " \main " gives "/main". Nothing
// else is resolved: ".." and "//" stay as written. A path without a leading slash is an error that
// quotes the trimmed text, and null counts as empty.
TEST(DefaultLuaVars, NormalizePath) {
  struct Case {
    Value in;
    const char* out;  // or the error text
    bool fails;
  };
  const Case cases[] = {
      {" \\main ", "/main", false},
      {"/lib/util.lua", "/lib/util.lua", false},
      {"\\lib\\util.lua", "/lib/util.lua", false},
      {"/a/../b//c", "/a/../b//c", false},
      {" ", "Empty path", true},
      {"", "Empty path", true},
      {Value(), "Empty path", true},
      {" Main.lua ", "Incorrect path: Main.lua", true},
  };
  for (const Case& c : cases) {
    if (c.fails) {
      try {
        DefaultLuaVars::normalizePath(c.in);
        // Reaching this line means that no exception was thrown, which would otherwise pass
        // unnoticed.
        ADD_FAILURE() << "no error for '" << c.in.toString() << "'";
      } catch (const Error& e) {
        EXPECT_EQ(e.message(), c.out);
      }
    } else {
      EXPECT_EQ(DefaultLuaVars::normalizePath(c.in), c.out);
    }
  }
}

// A project database of the current schema: /lib/mod.lua as text, /lib/blob.lua as a blob.
const char* const kProjectDatabase =
    "CREATE TABLE ProjectStructure (id INTEGER PRIMARY KEY, parentId INTEGER, type INTEGER, "
    "name TEXT, extension TEXT, content BLOB, deleted INTEGER, modified REAL);"
    "CREATE TABLE ProjectConfiguration (schemaVersion REAL, startId INTEGER, defaultCloudSystemId);"
    "INSERT INTO ProjectConfiguration VALUES (1.01, 2, NULL);"
    "INSERT INTO ProjectStructure (id, parentId, type, name) VALUES (1, -1, 0, 'lib');"
    "INSERT INTO ProjectStructure (id, parentId, type, name, extension, content) VALUES "
    "(2, 1, 1, 'mod', 'lua', 'loads = (loads or 0) + 1 return { from = \"database\" }'),"
    "(3, 1, 1, 'blob', 'lua', CAST('return 7' AS BLOB));";

class PathContent : public ::testing::Test {
 protected:
  void TearDown() override {
    // The cast gives null when no database was opened, as in the folder test. gtest calls TearDown
    // before it destroys the fixture's members, so the connection is closed while the project
    // directory object still exists.
    if (auto c = DefaultLuaVars::connection.as<SqliteConnection>()) c->close();
    // The connection is static and would otherwise carry over into the next test.
    DefaultLuaVars::connection = Value();
  }
  // Opens a project database the way the application does.
  void openProject() {
    std::string file = (project.root() / "project.db").string();
    // This connection only creates the schema and rows; it is closed so that openProject opens the
    // finished file itself.
    auto c = Sqlite::open(file);
    Env::runSQL(c, kProjectDatabase, false);
    c->close();
    ProjectHelper::openProject(file);
  }
  ProjectDir project;
};

TEST_F(PathContent, AFolderProjectIsReadFromTheProjectFolder) {
  project.write("/lib/worker.lua", "x = 1");
  struct Case {
    const char* path;
    const char* content;  // or the error text
  };
  const Case cases[] = {
      {"/lib/worker.lua", "x = 1"},
      {"\\lib\\worker.lua", "x = 1"},
      {"/lib/none.lua", "Path not found: /lib/none.lua"},
      {"lib/worker.lua", "Incorrect path: lib/worker.lua"},
  };
  // The content column serves both outcomes: it is compared with the bytes when the call returns
  // and with the message when it throws.
  for (const Case& c : cases) {
    try {
      Value got = DefaultLuaVars::getPathContent(c.path);
      ASSERT_TRUE(got.bytes()) << c.path;
      EXPECT_EQ(got.bytes()->toString(), c.content) << c.path;
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.content) << c.path;
    }
  }
}

// The connection that opening a project hands over is the one the loader reads: a module
// stored only in the database is found by `require`.
TEST_F(PathContent, RequireReadsModulesOfAnOpenProjectDatabase) {
  // The same path exists in the folder with another result, so getting "database" proves that the
  // open database is the one consulted.
  project.write("/lib/mod.lua", "return { from = 'folder' }");
  openProject();
  ASSERT_TRUE(DefaultLuaVars::connection.as<SqliteConnection>());
  EXPECT_EQ(DefaultLuaVars::getPathContent("/lib/mod.lua").toString(),
            "loads = (loads or 0) + 1 return { from = \"database\" }");
  ScriptHarness h;
  struct Case {
    const char* lua;
    Value expected;
  };
  // The cases share one interpreter and run in order. The module adds 1 to the global `loads` each
  // time its chunk runs, so 1 in the second case shows that the repeated `require` used the stored
  // result. The blob row shows that a source stored as BLOB loads like one stored as TEXT.
  const Case cases[] = {
      {"return require('/lib/mod.lua').from", "database"},
      {"require('/lib/mod.lua') return loads", 1},
      {"return require('/lib/blob.lua')", 7},
      {"local ok, e = pcall(require, '/lib/none.lua') return e", "Path not found: /lib/none.lua"},
  };
  for (const Case& c : cases) {
    Value got = h.run(c.lua);
    EXPECT_TRUE(same(got, c.expected)) << c.lua << ": got " << got.toString();
  }
  EXPECT_TRUE(h.lines().empty()) << h.lastLine();
}

TEST(DefaultLuaVars, LibHasTheTenModules) {
  ScriptHarness h;
  // The names are sorted because pairs visits keys in no fixed order.
  EXPECT_EQ(h.run("local n = {} for k in pairs(Lib) do n[#n + 1] = k end table.sort(n) "
                  "return table.concat(n, ',')")
                .toString(),
            "Away3D,Media,OAuth,Project,Reflect,SQLight,Sys,Web,WebServer,WebView");
  // Built afresh per instance: a script changing its Lib does not reach another instance.
  // Lib.Sys's fixed tables are shared by every instance in the host: a change reaches Lua's
  // copy only.
  h.run("Lib.Sys.version = 'changed' Lib.Sys.Crypto.Md5 = nil Lib.Sys.IO.FileSeek.SeekEnd = 9 "
        "Lib.Sys.Xml.XmlType.Element = 'x'");
  ScriptHarness other;
  // The four values are joined without separators: version "1.6.0", "true" because Md5 is still
  // there, 2 for SeekEnd and 0 for Element.
  EXPECT_EQ(other.run("return Lib.Sys.version .. tostring(Lib.Sys.Crypto.Md5 ~= nil) .. "
                      "Lib.Sys.IO.FileSeek.SeekEnd .. Lib.Sys.Xml.XmlType.Element")
                .toString(),
            "1.6.0true20");
}

class Loader : public ::testing::Test {
 protected:
  ProjectDir project;
};

TEST_F(Loader, RequireLoadsProjectModulesOnce) {
  // The global counter makes a second run of the module visible: `loads` would become 2.
  project.write("/lib/counter.lua", "loads = (loads or 0) + 1\nreturn { value = 42 }");
  project.write("/lib/silent.lua", "sideEffect = true");
  project.write("/lib/bad.lua", "return = 1");
  ScriptHarness h;
  struct Case {
    const char* what;
    const char* lua;
    Value expected;
  };
  // The cases build on each other in one interpreter; the last one looks for the entry that the
  // first one stored in package.loaded. A missing file gives true here, where no database is open,
  // while the database test above gets a "Path not found" error for the same path.
  const Case cases[] = {
      {"a table", "return require('/lib/counter.lua').value", 42},
      {"the same table, read once",
       "local a = require('/lib/counter.lua') local b = require('/lib/counter.lua') "
       "return tostring(a == b) .. loads",
       "true1"},
      {"nothing returned gives true", "return tostring(require('/lib/silent.lua')) .. tostring(sideEffect)",
       "truetrue"},
      {"a missing file loads as true", "return require('/lib/none.lua')", true},
      {"a name without a slash uses the standard search", "return require('string') == string", true},
      {"backslash project path", "return package.loaded['/lib/counter.lua'] ~= nil", true},
  };
  for (const Case& c : cases) {
    Value got = h.run(c.lua);
    EXPECT_TRUE(same(got, c.expected)) << c.what << ": got " << got.toString();
  }
  EXPECT_TRUE(h.lines().empty()) << h.lastLine();
}

TEST_F(Loader, ACompileErrorIsRaisedAtTheCaller) {
  project.write("/lib/bad.lua", "return = 1");
  ScriptHarness h;
  h.run("local x = 1\nrequire('/lib/bad.lua')\n", "main");
  ASSERT_EQ(h.lines().size(), 1u);
  // Level 2: the position is the requiring line of main, then the compiler's message.
  EXPECT_EQ(h.lastLine().rfind("[string \"main\"]:2: [string \"/lib/bad.lua\"]:1:", 0), 0u)
      << h.lastLine();
}

TEST_F(Loader, PrintWritesOneLineWithSourceAndLine) {
  ScriptHarness h;
  h.run("\n\n\n\n\n\nprint(1, nil, \"x\")\nprint()\nprint(true, 2.5, {} ~= nil)", "main");
  auto lines = h.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[print main]:7: 1\tnil\tx");
  EXPECT_EQ(lines[1], "[print main]:8: ");
  EXPECT_EQ(lines[2], "[print main]:9: true\t2.5\ttrue");
}

}  // namespace
}  // namespace test
