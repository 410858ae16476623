/*
 * Checks how a file extension leads to a MIME type, a script content type and an editor type. The
 * first two tests concern the table behind getMimeType, including swapping it at run time; the
 * others cover separate lookups with their own answers, so one extension can have different types
 * in different places. Extensions are matched with their case, and null is accepted by each
 * lookup.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/Record.h"
#include "project/EditorType.h"
#include "project/ProjectHelper.h"

namespace brindle {
namespace {

// The leading dot is optional, but case counts: "AAC" finds audio/aac while "aac" falls back to
// application/octet-stream, as do an empty and a null extension.
TEST(MimeTypesTest, LooksUpExtensionsExactly) {
  const std::pair<Value, const char*> cases[] = {
      {"lua", "text/plain"},
      {".lua", "text/plain"},
      {"js", "application/x-javascript"},
      {"svg", "application/octet-stream"},
      {"ogg", "application/octet-stream"},
      {"aac", "application/octet-stream"},
      {"AAC", "audio/aac"},
      {"png", "image/png"},
      {"jpeg", "image/jpeg"},
      {"dll.config", "text/xml"},
      {"filters", "Application/xml"},
      {"zip", "application/x-zip-compressed"},
      {"", "application/octet-stream"},
      {Value(), "application/octet-stream"},
  };
  for (const auto& [extension, type] : cases) {
    EXPECT_EQ(ProjectHelper::getMimeType(extension), type) << extension.toString();
  }
}

TEST(MimeTypesTest, TheTableHoldsItsEntriesInOrder) {
  RecordPtr table = ProjectHelper::mappings();
  ASSERT_EQ(table->size(), 561u);
  EXPECT_EQ(table->begin()->first, ".323");
  EXPECT_EQ((table->end() - 1)->first, ".zip");
  std::map<std::string, int> perType;
  int text = 0;
  for (const auto& [key, value] : *table) {
    EXPECT_EQ(key[0], '.');
    ++perType[value.str()];
    if (value.str().starts_with("text/")) ++text;
  }
  // Types are counted exactly as spelled, so "Application/xml" and "application/xml" are separate
  // entries.
  const std::pair<const char*, int> counts[] = {
      {"application/octet-stream", 57},
      {"text/xml", 21},
      {"application/xml", 40},
      {"text/plain", 57},
      {"text/html", 4},
      {"Application/xml", 3},
      {"application/xhtml+xml", 2},
      {"application/json", 1},
  };
  for (const auto& [type, n] : counts) EXPECT_EQ(perType[type], n) << type;
  // The three text types listed above make 57 + 21 + 4 = 82 entries; the other 26 have further
  // text types.
  EXPECT_EQ(text, 108);

  // Replaced by name, the table is the one looked up.
  const ClassInfo& helper = ProjectHelper::staticClassInfo();
  Value original = helper.getStatic("_mappings");
  helper.setStatic("_mappings", Record::make({{".svg", "image/svg+xml"}}));
  EXPECT_EQ(ProjectHelper::getMimeType("svg"), "image/svg+xml");
  EXPECT_EQ(ProjectHelper::getMimeType("lua"), "application/octet-stream");
  // The table is static and shared by the whole process, so it has to be put back for the tests
  // that follow. The checks in between are EXPECTs, which let the test go on to this line even
  // when they fail.
  helper.setStatic("_mappings", original);
  EXPECT_EQ(ProjectHelper::getMimeType("lua"), "text/plain");
}

// These answers differ from getMimeType: js is application/javascript here, not
// application/x-javascript, and an unknown extension gives text/plain.
TEST(MimeTypesTest, ScriptContentTypes) {
  const std::pair<Value, const char*> cases[] = {
      {"xml", "text/xml"},      {"html", "text/html"},
      {"htm", "text/html"},     {"shtml", "text/html"},
      {"shtm", "text/html"},    {"xhtml", "application/xhtml+xml"},
      {"svg", "image/svg+xml"}, {"js", "application/javascript"},
      {"HTML", "text/plain"},   {"lua", "text/plain"},
      {Value(), "text/plain"},
  };
  for (const auto& [extension, type] : cases) {
    EXPECT_EQ(ProjectHelper::getScriptContentTypeByExtension(extension), type)
        << extension.toString();
  }
}

// A recognised extension wins over the MIME type: "lua" with application/javascript is still a Lua
// script, and "txt" with image/png is text. The MIME type decides only for extensions such as
// "dat".
TEST(MimeTypesTest, EditorTypes) {
  struct Case {
    Value extension;
    Value mime;
    EditorType::Index expected;
  } cases[] = {
      {"lua", "application/javascript", EditorType::LUA_SCRIPT},
      {"lua", Value(), EditorType::LUA_SCRIPT},
      {"js", Value(), EditorType::JAVA_SCRIPT},
      {"dat", "text/javascript", EditorType::JAVA_SCRIPT},
      {"dat", "application/json", EditorType::TEXT},
      {"txt", "image/png", EditorType::TEXT},
      {"dat", "text/plain", EditorType::TEXT},
      {"svg", Value(), EditorType::XML},
      {"dat", "application/xhtml+xml", EditorType::XML},
      {"dat", "image/png", EditorType::UNKNOWN},
      {"json", "application/octet-stream", EditorType::UNKNOWN},
      {"LUA", Value(), EditorType::UNKNOWN},
      {Value(), Value(), EditorType::UNKNOWN},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ProjectHelper::getEditorType(k.extension, k.mime), EditorType::get(k.expected))
        << k.extension.toString() << " " << k.mime.toString();
  }
  const std::pair<const char*, int> constructors[] = {
      {"LUA_SCRIPT", 0}, {"JAVA_SCRIPT", 1}, {"TEXT", 2}, {"XML", 3}, {"UNKNOWN", 4},
  };
  for (const auto& [name, index] : constructors) {
    Value v = EditorType::staticClassInfo().getStatic(name);
    ASSERT_TRUE(v.enumValue()) << name;
    EXPECT_EQ(v.enumValue()->index, index);
    EXPECT_EQ(v.toString(), name);
  }
  // Calls the same method by name through the class info, with the arguments passed as a list of
  // values.
  Value byName = ProjectHelper::staticClassInfo().callStatic(
      "getEditorType", std::vector<Value>{"lua", "text/plain"});
  EXPECT_EQ(byName.enumValue(), EditorType::get(EditorType::LUA_SCRIPT));
}

}  // namespace
}  // namespace brindle
