/*
 * Compares the tables under Lib.Media with lists of expected paths, kinds, event names, constants
 * and sizes. Lua helper functions are loaded into one instance, and the C++ side asks them about
 * one path after another. An absent entry that names an owner is put on a pending list and
 * whatever lies below it is skipped; one without an owner fails. The second test leaves the tables
 * aside and uses some of the classes from scripts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "host/ScriptCases.h"
#include "host/ScriptHarness.h"

// Every entry of Lib.Media and its sub-entries, with their kinds and constants, as the module
// is documented. Entries whose module is still being built elsewhere are listed with their
// owner: while they are missing they are reported as pending (and not failed); once present
// they are checked like the rest.
namespace test {
namespace {

// One path to look up and the kind that the Lua helper `kindOf` has to report for it.
struct Entry {
  // Relative to Lib.Media, with dots between the parts.
  const char* path;
  const char* kind;  // "table", "class entry", "static entry", "bare class", "function"
  // Names the owner. Left empty, the entry is required and its absence fails the test.
  const char* pending = "";
};

// A parent has to stand before its children, because a child is skipped only if its parent has
// already been found missing. With "Net" absent, "Net.FileFilter" is skipped although it names no
// owner; with "Net" present, it is required.
const std::vector<Entry> kEntries = {
    {"Display", "table"},
    {"Audio", "table", "audio"},
    {"FileSystem", "table"},
    {"Events", "table"},
    {"Filters", "table"},
    {"Clipboard", "class entry"},
    {"Camera", "static entry", "video"},
    {"Capabilities", "static entry"},
    {"UI", "table"},
    {"Net", "table", "http"},
    {"System", "static entry"},
    {"Geom", "table"},
    {"ClipboardFormats", "static entry"},
    {"Text", "table"},
    {"Utils", "table"},
    {"Display3D", "table"},
    {"CameraPosition", "table"},
    {"Sensors", "table"},
    // Display
    {"Display.Sprite", "class entry"},
    {"Display.Shape", "class entry"},
    {"Display.Bitmap", "class entry"},
    {"Display.Loader", "class entry"},
    {"Display.FPS", "class entry"},
    {"Display.GraphicsPath", "class entry"},
    {"Display.GraphicsStroke", "class entry"},
    {"Display.GraphicsSolidFill", "class entry"},
    {"Display.GraphicsEndFill", "class entry"},
    {"Display.GraphicsBitmapFill", "class entry"},
    {"Display.GraphicsGradientFill", "class entry"},
    {"Display.BitmapData", "class entry"},
    {"Display.Tilesheet", "class entry"},
    {"Display.BlendMode", "static entry"},
    {"Display.LineScaleMode", "static entry"},
    {"Display.CapsStyle", "static entry"},
    {"Display.PixelSnapping", "static entry"},
    {"Display.JointStyle", "bare class"},
    {"Display.GradientType", "bare class"},
    {"Display.SpreadMethod", "bare class"},
    {"Display.InterpolationMethod", "bare class"},
    {"Display.TriangleCulling", "bare class"},
    {"Display.GraphicsPathCommand", "table"},
    {"Display.GraphicsPathWinding", "table"},
    {"Display.BitmapDataChannel", "table"},
    // Audio
    {"Audio.Sound", "class entry", "audio"},
    {"Audio.SoundTransform", "class entry", "audio"},
    // FileSystem, Filters, UI, Sensors
    {"FileSystem.File", "class entry"},
    {"Filters.ColorMatrixFilter", "class entry"},
    {"Filters.GlowFilter", "class entry"},
    {"Filters.DropShadowFilter", "class entry"},
    {"Filters.BlurFilter", "class entry"},
    {"Filters.BitmapFilterQuality", "bare class"},
    {"UI.Multitouch", "bare class"},
    {"UI.MultitouchInputMode", "bare class"},
    {"Sensors.Accelerometer", "class entry"},
    // Net
    {"Net.URLRequest", "class entry", "http"},
    {"Net.URLLoader", "class entry", "http"},
    {"Net.URLVariables", "class entry", "http"},
    {"Net.NetConnection", "class entry", "video"},
    {"Net.NetStream", "class entry", "video"},
    {"Net.FileFilter", "class entry"},
    {"Net.URLLoaderDataFormat", "bare class", "http"},
    {"Net.URLRequestMethod", "table", "http"},
    // System
    {"System.exit", "function"},
    {"System.restart", "function"},
    {"System.gc", "function"},
    {"System.getURL", "function"},
    // Geom
    {"Geom.Point", "class entry"},
    {"Geom.Rectangle", "class entry"},
    {"Geom.Matrix", "class entry"},
    {"Geom.Matrix3D", "class entry"},
    {"Geom.Vector3D", "class entry"},
    {"Geom.ColorTransform", "class entry"},
    {"Geom.Transform", "class entry"},
    {"Geom.Orientation3D", "table"},
    // Text
    {"Text.TextField", "class entry"},
    {"Text.TextFormat", "class entry"},
    {"Text.Font", "class entry"},
    {"Text.Font.registerFontData", "function"},
    {"Text.Font.unregisterFontData", "function"},
    {"Text.AntiAliasType", "bare class"},
    {"Text.TextFieldAutoSize", "static entry"},
    {"Text.TextFieldType", "static entry"},
    {"Text.FontStyle", "static entry"},
    {"Text.FontType", "static entry"},
    {"Text.TextFormatAlign", "static entry"},
    {"Text.SoftKeyboardType", "table"},
    // Utils
    {"Utils.ByteArray", "class entry"},
    {"Utils.Timer", "class entry"},
    {"Utils.CompressionAlgorithm", "bare class"},
    {"Utils.Endian", "table"},
    // Display3D
    {"Display3D.Context3DWrapMode", "bare class", "gpu"},
    {"Display3D.Context3DTextureFilter", "bare class", "gpu"},
    {"Display3D.Context3DProgramType", "bare class", "gpu"},
    {"Display3D.Context3DTextureFormat", "bare class", "gpu"},
    {"Display3D.Context3DVertexBufferFormat", "bare class", "gpu"},
    {"Display3D.Context3DMipFilter", "bare class", "gpu"},
    {"Display3D.Context3DTriangleFace", "table"},
    {"Display3D.Context3DClearMask", "table"},
    {"Display3D.Context3DCompareMode", "table"},
    {"Display3D.Context3DBlendFactor", "table"},
    {"Display3D.Shaders", "table", "gpu"},
    {"Display3D.Shaders.GLSL", "table", "gpu"},
    {"Display3D.Shaders.AGLSL", "table", "gpu"},
    {"Display3D.Shaders.GLSL.GLSLProgram", "class entry", "gpu"},
    {"Display3D.Shaders.GLSL.GLSLVertexShader", "class entry", "gpu"},
    {"Display3D.Shaders.GLSL.GLSLFragmentShader", "class entry", "gpu"},
    {"Display3D.Shaders.AGLSL.AGALMiniAssembler", "class entry", "gpu"},
};

// The event classes and their type constants; each value is the name in lower camel case (a
// letter after a digit stays a capital: CONTEXT3D_CREATE is "context3DCreate").
struct EventEntry {
  // The name below "Events", without that prefix.
  const char* name;
  // Only the names are listed; the expected values are worked out by `lowerCamel`.
  std::vector<const char*> constants;
  // Empty in all the entries below, so a missing event class is a failure.
  const char* pending = "";
};

// These fifteen classes and StageVideoEvent, which is checked separately, make up the 16 entries
// that `kCounts` expects in "Events". A constant added here has to follow the naming rule; one
// with a value of another form belongs in `kConstants`.
const std::vector<EventEntry> kEvents = {
    {"Event", {"ACTIVATE", "ADDED", "ADDED_TO_STAGE", "CANCEL", "CHANGE", "CLOSE", "COMPLETE",
               "CONNECT", "CONTEXT3D_CREATE", "CONTEXT3D_LOST", "DEACTIVATE", "ENTER_FRAME", "ID3",
               "INIT", "MOUSE_LEAVE", "OPEN", "REMOVED", "REMOVED_FROM_STAGE", "RENDER", "RESIZE",
               "SCROLL", "SELECT", "SOUND_COMPLETE", "TAB_CHILDREN_CHANGE", "TAB_ENABLED_CHANGE",
               "TAB_INDEX_CHANGE", "UNLOAD", "VIDEO_FRAME"}},
    {"MouseEvent", {"CLICK", "DOUBLE_CLICK", "MIDDLE_CLICK", "MIDDLE_MOUSE_DOWN", "MIDDLE_MOUSE_UP",
                    "MOUSE_DOWN", "MOUSE_MOVE", "MOUSE_OUT", "MOUSE_OVER", "MOUSE_UP", "MOUSE_WHEEL",
                    "RIGHT_CLICK", "RIGHT_MOUSE_DOWN", "RIGHT_MOUSE_UP", "ROLL_OUT", "ROLL_OVER"}},
    {"TouchEvent", {"TOUCH_BEGIN", "TOUCH_END", "TOUCH_MOVE", "TOUCH_OUT", "TOUCH_OVER",
                    "TOUCH_ROLL_OUT", "TOUCH_ROLL_OVER", "TOUCH_TAP"}},
    {"KeyboardEvent", {"KEY_DOWN", "KEY_UP"}},
    {"FocusEvent", {"FOCUS_IN", "FOCUS_OUT", "KEY_FOCUS_CHANGE", "MOUSE_FOCUS_CHANGE"}},
    {"TextEvent", {"LINK", "TEXT_INPUT"}},
    {"TimerEvent", {"TIMER", "TIMER_COMPLETE"}},
    {"ProgressEvent", {"PROGRESS", "SOCKET_DATA"}},
    {"SoftKeyboardEvent", {"SOFT_KEYBOARD_ACTIVATE", "SOFT_KEYBOARD_ACTIVATING", "SOFT_KEYBOARD_DEACTIVATE"}},
    {"IOErrorEvent", {"IO_ERROR"}},
    {"AsyncErrorEvent", {"ASYNC_ERROR"}},
    {"ErrorEvent", {"ERROR"}},
    {"HTTPStatusEvent", {"HTTP_STATUS"}},
    {"NetStatusEvent", {"NET_STATUS"}},
    {"AccelerometerEvent", {"UPDATE"}},
};

// A constant that is compared by value and by kind.
struct Constant {
  const char* path;
  // The literal's type matters: an integer here does not match a float of the same value in Lua.
  Value value;
  // Plays the same part as in Entry, but is used when the value itself is null while its parent is
  // there.
  const char* pending = "";
};

// Values written out because they do not follow from their names. Some are combinations: the clear
// mask ALL is 0x100 + 0x400 + 0x4000 = 0x4500, and AUTH_DIGEST_ANY is 1 + 2 + 4 + 8 = 15. Lines
// below a missing parent are skipped, so their owner matters only if the parent exists without
// them.
const std::vector<Constant> kConstants = {
    {"Display.BitmapData.PNG", "png"}, {"Display.BitmapData.JPG", "jpg"},
    {"Display.Tilesheet.TILE_BLEND_NORMAL", 0}, {"Display.Tilesheet.TILE_SCALE", 1},
    {"Display.Tilesheet.TILE_ROTATION", 2}, {"Display.Tilesheet.TILE_RGB", 4},
    {"Display.Tilesheet.TILE_ALPHA", 8}, {"Display.Tilesheet.TILE_TRANS_2x2", 16},
    {"Display.Tilesheet.TILE_RECT", 32}, {"Display.Tilesheet.TILE_ORIGIN", 64},
    {"Display.Tilesheet.TILE_NO_ID", 128},
    {"Display.GraphicsPathCommand.NO_OP", 0}, {"Display.GraphicsPathCommand.MOVE_TO", 1},
    {"Display.GraphicsPathCommand.LINE_TO", 2}, {"Display.GraphicsPathCommand.CURVE_TO", 3},
    {"Display.GraphicsPathCommand.WIDE_MOVE_TO", 4}, {"Display.GraphicsPathCommand.WIDE_LINE_TO", 5},
    {"Display.GraphicsPathCommand.CUBIC_CURVE_TO", 6},
    {"Display.GraphicsPathWinding.NON_ZERO", "nonZero"}, {"Display.GraphicsPathWinding.EVEN_ODD", "evenOdd"},
    {"Display.BitmapDataChannel.RED", 1}, {"Display.BitmapDataChannel.GREEN", 2},
    {"Display.BitmapDataChannel.BLUE", 4}, {"Display.BitmapDataChannel.ALPHA", 8},
    {"Net.URLRequest.AUTH_BASIC", 1, "http"}, {"Net.URLRequest.AUTH_DIGEST", 2, "http"},
    {"Net.URLRequest.AUTH_GSSNEGOTIATE", 4, "http"}, {"Net.URLRequest.AUTH_NTLM", 8, "http"},
    {"Net.URLRequest.AUTH_DIGEST_ANY", 15, "http"}, {"Net.URLRequest.AUTH_DIGEST_IE", 16, "http"},
    {"Net.URLRequestMethod.GET", "GET", "http"}, {"Net.URLRequestMethod.POST", "POST", "http"},
    {"Net.URLRequestMethod.PUT", "PUT", "http"}, {"Net.URLRequestMethod.DELETE", "DELETE", "http"},
    {"Net.URLRequestMethod.HEAD", "HEAD", "http"}, {"Net.URLRequestMethod.OPTIONS", "OPTIONS", "http"},
    {"Geom.Orientation3D.AXIS_ANGLE", 0}, {"Geom.Orientation3D.EULER_ANGLES", 1},
    {"Geom.Orientation3D.QUATERNION", 2},
    {"Text.TextFormatAlign.LEFT", "left"}, {"Text.TextFormatAlign.RIGHT", "right"},
    {"Text.TextFormatAlign.CENTER", "center"}, {"Text.TextFormatAlign.JUSTIFY", "justify"},
    {"Text.SoftKeyboardType.DEFAULT", 0}, {"Text.SoftKeyboardType.CONTACT", 1},
    {"Text.SoftKeyboardType.EMAIL", 2}, {"Text.SoftKeyboardType.NUMBER", 3},
    {"Text.SoftKeyboardType.PUNCTUATION", 4}, {"Text.SoftKeyboardType.URL", 5},
    {"Utils.Endian.LITTLE_ENDIAN", "littleEndian"}, {"Utils.Endian.BIG_ENDIAN", "bigEndian"},
    {"Display3D.Context3DTriangleFace.BACK", 0}, {"Display3D.Context3DTriangleFace.FRONT", 1},
    {"Display3D.Context3DTriangleFace.FRONT_AND_BACK", 2}, {"Display3D.Context3DTriangleFace.NONE", 3},
    {"Display3D.Context3DClearMask.DEPTH", 0x100}, {"Display3D.Context3DClearMask.STENCIL", 0x400},
    {"Display3D.Context3DClearMask.COLOR", 0x4000}, {"Display3D.Context3DClearMask.ALL", 0x4500},
    {"Display3D.Context3DCompareMode.ALWAYS", 0}, {"Display3D.Context3DCompareMode.EQUAL", 1},
    {"Display3D.Context3DCompareMode.GREATER", 2}, {"Display3D.Context3DCompareMode.GREATER_EQUAL", 3},
    {"Display3D.Context3DCompareMode.LESS", 4}, {"Display3D.Context3DCompareMode.LESS_EQUAL", 5},
    {"Display3D.Context3DCompareMode.NEVER", 6}, {"Display3D.Context3DCompareMode.NOT_EQUAL", 7},
    {"Display3D.Context3DBlendFactor.ZERO", 0}, {"Display3D.Context3DBlendFactor.ONE", 1},
    {"Display3D.Context3DBlendFactor.SOURCE_COLOR", 0x300},
    {"Display3D.Context3DBlendFactor.ONE_MINUS_SOURCE_COLOR", 0x301},
    {"Display3D.Context3DBlendFactor.SOURCE_ALPHA", 0x302},
    {"Display3D.Context3DBlendFactor.ONE_MINUS_SOURCE_ALPHA", 0x303},
    {"Display3D.Context3DBlendFactor.DESTINATION_ALPHA", 0x304},
    {"Display3D.Context3DBlendFactor.ONE_MINUS_DESTINATION_ALPHA", 0x305},
    {"Display3D.Context3DBlendFactor.DESTINATION_COLOR", 0x306},
    {"Display3D.Context3DBlendFactor.ONE_MINUS_DESTINATION_COLOR", 0x307},
    {"CameraPosition.UNKNOWN", "unknown"}, {"CameraPosition.BACK", "back"}, {"CameraPosition.FRONT", "front"},
    {"Events.StageVideoEvent.RENDER_STATE", "renderState"},
    {"Events.StageVideoEvent.RENDER_STATUS_ACCELERATED", "accelerated"},
    {"Events.StageVideoEvent.RENDER_STATUS_SOFTWARE", "software"},
    {"Events.StageVideoEvent.RENDER_STATUS_UNAVAILABLE", "unavailable"},
    // The filter qualities are the box-blur passes.
    {"Filters.BitmapFilterQuality.LOW", 1}, {"Filters.BitmapFilterQuality.MEDIUM", 2},
    {"Filters.BitmapFilterQuality.HIGH", 3},
};

// How many entries each table holds when complete.
struct Count {
  // An empty path stands for Lib.Media itself.
  const char* path;
  // Direct children only, including those that may still be pending; the test subtracts the
  // missing ones.
  int entries;
};
// The numbers have to follow changes to the lists above. "Display" has 25 paths in `kEntries` and
// the stage as its 26th entry; the top level has 18 paths without a dot.
const std::vector<Count> kCounts = {{"", 18}, {"Display", 26}, {"Display3D", 11}, {"Events", 16}};

// Turns a constant's name into its expected value. An underscore is dropped and keeps the next
// letter a capital, and so does a digit just before a letter; the rest becomes lower case.
// IO_ERROR gives "ioError" and ID3 gives "id3". In CONTEXT3D_CREATE the D follows the 3 and stays,
// then the underscore keeps the C, which gives "context3DCreate".
std::string lowerCamel(const std::string& constant) {
  std::string out;
  bool up = false;
  for (char c : constant) {
    if (c == '_') {
      up = true;
    } else {
      // Looks at the last character written, so the empty check has to come before `back`. The
      // casts to unsigned char are needed because the cctype functions are undefined for negative
      // values.
      bool afterDigit = !out.empty() && std::isdigit(static_cast<unsigned char>(out.back()));
      out += up || afterDigit ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      up = false;
    }
  }
  return out;
}

// Global Lua functions, so they stay available to the later chunks of the same instance. `entryAt`
// walks the path part by part and gives nil as soon as a part is absent or cannot be indexed.
// `kindOf` tells tables apart by their `_` and `new` fields: both make a class entry, `_` alone a
// static entry, neither a plain table. It tries the raw fields first and then ordinary access, so
// fields supplied by a metatable count too. Whatever is neither a table nor a function is reported
// as a bare class. `namesIn` sorts the keys to keep failure messages stable.
const char* kHelpers = R"(
function entryAt(path)
  local v = Lib.Media
  for part in path:gmatch("[^.]+") do
    if type(v) ~= "table" and type(v) ~= "userdata" then return nil end
    v = v[part]
    if v == nil then return nil end
  end
  return v
end
function kindOf(path)
  local v = entryAt(path)
  if v == nil then return "missing" end
  local t = type(v)
  if t == "function" then return "function" end
  if t == "table" then
    if rawget(v, "_") ~= nil and rawget(v, "new") ~= nil then return "class entry" end
    if v._ ~= nil and v.new ~= nil then return "class entry" end
    if v._ ~= nil then return "static entry" end
    return "table"
  end
  return "bare class"
end
function namesIn(path)
  local t = path == "" and Lib.Media or entryAt(path)
  local names = {}
  for k in pairs(t) do names[#names + 1] = k end
  table.sort(names)
  return table.concat(names, ",")
end
)";

TEST(LuaMedia, EveryEntryOfTheModuleIsThereWithItsKindAndConstants) {
  ScriptHarness h;
  // Has to run before the first check, since each lookup below calls one of these functions.
  h.run(kHelpers);
  std::vector<std::string> pending;
  // Holds bare paths for the prefix and parent checks, while `pending` holds the same entries with
  // their owners as text for the report.
  std::set<std::string> missingPending;
  // Does no escaping, which is enough for paths made of letters, digits, dots and underscores.
  auto quoted = [](const std::string& s) { return "'" + s + "'"; };
  // Checks one path, or notes it as pending if it is absent and has an owner. Absent without an
  // owner, it reaches the comparison, where "missing" differs from every expected kind and so
  // fails.
  auto checkKind = [&](const std::string& path, const std::string& kind, const std::string& owner) {
    std::string got = h.run("return kindOf(" + quoted(path) + ")").toString();
    if (got == "missing" && !owner.empty()) {
      pending.push_back(path + " (" + owner + ")");
      missingPending.insert(path);
      return;
    }
    EXPECT_EQ(got, kind) << path;
  };
  // Tells whether a path lies below an entry already noted as missing.
  auto underMissing = [&](const std::string& path) {
    for (const auto& m : missingPending) {
      // `rfind` from position 0 can match only at the start, so this is a prefix test. The added
      // dot keeps names apart that merely begin alike: a missing "Camera" covers "Camera.x" but
      // not "CameraPosition".
      if (path.rfind(m + ".", 0) == 0) return true;
    }
    return false;
  };
  for (const Entry& e : kEntries) {
    if (!underMissing(e.path)) checkKind(e.path, e.kind, e.pending);
  }
  for (const EventEntry& e : kEvents) {
    std::string path = std::string("Events.") + e.name;
    checkKind(path, "class entry", e.pending);
    // Without the class, each of its constants would fail as well and hide the one cause.
    if (missingPending.count(path)) continue;
    for (const char* c : e.constants) {
      // Compared as text, so an absent constant fails here too, with the path in the message.
      EXPECT_EQ(h.run("return entryAt(" + quoted(path + "." + c) + ")").toString(), lowerCamel(c))
          << path << "." << c;
    }
  }
  // Checked apart from the other events because its values do not follow the naming rule:
  // RENDER_STATUS_SOFTWARE is "software". They are listed in `kConstants`.
  checkKind("Events.StageVideoEvent", "static entry", "");
  for (const Constant& c : kConstants) {
    std::string path = c.path;
    if (underMissing(path)) continue;
    Value got = h.run("return entryAt(" + quoted(path) + ")");
    // The first character of an empty owner is the terminating zero, so a null value without an
    // owner goes on to the comparison and fails there.
    if (got.isNull() && *c.pending) {
      pending.push_back(path + " (" + c.pending + ")");
      continue;
    }
    // The kind is compared as well, so that 1.0 does not pass for 1.
    EXPECT_TRUE(same(got, c.value) && got.kind() == c.value.kind())
        << path << ": got " << got.toString() << ", expected " << c.value.toString();
  }
  // A complete table holds all of its documented entries.
  for (const Count& c : kCounts) {
    std::string names = h.run("return namesIn(" + quoted(c.path) + ")").toString();
    // The names come joined by commas, so there is one more name than commas: "a,b,c" has two
    // commas and three names. An empty text has to be handled apart, or it would count as one.
    int n = names.empty() ? 0 : 1 + static_cast<int>(std::count(names.begin(), names.end(), ','));
    int missing = 0;
    // Counts the missing entries that are direct children of this table. Deeper ones were skipped
    // with their parent and must not be subtracted here.
    for (const Entry& e : kEntries) {
      // Cuts the path at its last dot: "Display3D.Shaders.GLSL" has the parent
      // "Display3D.Shaders". A path without a dot gets the empty parent, which is how `kCounts`
      // writes the top level.
      std::string p = e.path, parent = p.substr(0, p.rfind('.') == std::string::npos ? 0 : p.rfind('.'));
      if (parent == c.path && missingPending.count(p)) ++missing;
    }
    // The stage is null without a display stage, and a nil leaves no key in Lua.
    int expected = c.entries - missing - (c.path == std::string("Display") ? 1 : 0);
    // Other parts of the system may add entries of their own (Display.Video, say); none of the
    // documented ones may be missing.
    EXPECT_GE(n, expected) << (c.path[0] ? c.path : "Lib.Media") << " holds " << names;
  }
  // Prints the pending entries without failing, so that a passing run still shows what was not
  // checked.
  if (!pending.empty()) {
    std::cout << "[ PENDING  ] Lib.Media entries whose modules are not in yet:\n";
    for (const auto& p : pending) std::cout << "             " << p << "\n";
  }
}

// Uses the classes instead of only finding them. In the filter case the script changes `b.blurX`
// to 1 after assigning the list, and the sprite still reports 8.0, so its filters are independent
// of the script's object. The parentheses around `pcall` cut its results down to the first, the
// success flag. In the clipboard case only the HTML format was set, hence the "false" for rich
// text after the stored text.
TEST(LuaMedia, FiltersClipboardAndFilesReachScripts) {
  ScriptHarness h;
  expectCases(h, {
      {"a blur's defaults", "local f = Lib.Media.Filters.BlurFilter.new() return f.blurX + f.blurY + f.quality", 9.0},
      {"a glow's arguments", "local g = Lib.Media.Filters.GlowFilter.new(0x00FF00, 0.5, 10, 10, 3, 2, true, true) "
                            "return string.format('%x %s %s', g.color, tostring(g.inner), tostring(g.knockout))",
       "ff00 true true"},
      {"filters are copied in and out",
       "local s = Lib.Media.Display.Sprite.new() local b = Lib.Media.Filters.BlurFilter.new(8, 8) "
       "s.filters = {b, Lib.Media.Filters.DropShadowFilter.new()} b.blurX = 1 "
       "local got = s.filters return got.length .. ' ' .. got[1].blurX", "2 8.0"},
      {"no filters", "local s = Lib.Media.Display.Sprite.new() s.filters = nil return s.filters.length", 0},
      {"not a filter", "local s = Lib.Media.Display.Sprite.new() return (pcall(function() s.filters = {1} end))", false},
      {"a short colour matrix",
       "return (pcall(Lib.Media.Filters.ColorMatrixFilter.new, {1, 0, 0}))", false},
      {"a blend mode", "local s = Lib.Media.Display.Sprite.new() s.blendMode = Lib.Media.Display.BlendMode._.MULTIPLY "
                       "return s.blendMode", "multiply"},
      {"a colour transform",
       "local s = Lib.Media.Display.Sprite.new() s.colorTransform = Lib.Media.Geom.ColorTransform.new(0.5) "
       "return s.transform.colorTransform.redMultiplier", 0.5},
      {"the clipboard",
       "local c = Lib.Media.Clipboard._.generalClipboard local F = Lib.Media.ClipboardFormats._ "
       "c:setData(F.HTML_FORMAT, '<i>x</i>') return c:getData(F.HTML_FORMAT) .. tostring(c:hasFormat(F.RICH_TEXT_FORMAT))",
       "<i>x</i>false"},
      {"a file", "local f = Lib.Media.FileSystem.File.new('/tmp') return f:resolvePath('a/b.txt').name", "b.txt"},
      {"a file's date is a date", "return Lib.Media.FileSystem.File.new('/tmp').modificationDate:getFullYear() > 2000", true},
      {"touch points", "return Lib.Media.UI.MultitouchInputMode.TOUCH_POINT", "touchPoint"},
      {"no accelerometer", "return Lib.Media.Sensors.Accelerometer._.isSupported", false},
      {"anti-aliasing", "return Lib.Media.Text.AntiAliasType.ADVANCED", "advanced"},
  });
}

}  // namespace
}  // namespace test
