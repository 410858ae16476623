/*
 * Holds the process-wide settings, registers them by name in a ClassInfo table, and gathers
 * helpers for screen units, text, bitmaps, arrays, line reading and SQL. The lambdas in that table
 * turn loosely typed arguments (null records, omitted numbers, null functions) into what the
 * static methods take, then forward to them. The text helpers count in characters and use
 * Utf8Codec to translate to and from byte offsets. setup redirects the trace output and replaces
 * the two font names, so it has to run before code that reads those names if the bundled fonts are
 * to be used.
 */
#include "app/Env.h"

#include <chrono>
#include <cmath>
#include <istream>

#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "core/Utf8Codec.h"
#include "platform/display/window/Assets.h"
#include "platform/display/drawing/Bitmap.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/window/Capabilities.h"
#include "platform/display/text/Font.h"
#include "platform/display/window/Lib.h"
#include "project/Connection.h"
#include "project/PagedSqlReader.h"
#include "project/SqlScriptRunner.h"

namespace brindle {

// Multiplies the pixels per millimetre: at 2.0 a length given in millimetres covers twice as many
// pixels. pixelsToMm divides by it, so it must not be 0.
double Env::SCALE = 1.0;
// The number of steps per unit that round keeps; 1000000 keeps six decimal places. round also
// divides by it, so it must not be 0.
int64_t Env::ACCURACY = 1000000;
// Being atomic, this is registered below as a property with explicit load and store instead of as
// a plain field.
std::atomic<bool> Env::UNIT_TESTING{false};
int64_t Env::MAX_FRAME_RATE = 60;
int64_t Env::MIN_FRAME_RATE = 10;
int64_t Env::VISIBLE_BITMAPS = 3;
int64_t Env::MAX_TEXTURE_SIZE = 2048;
int64_t Env::BITMAP_SIZE_MULTIPLIER = 7;
double Env::AWAILABLE_TIME_FOR_DRAW = 1.0 / 6.0;
// Both names hold this fallback until setup loads the font files, and keep it when a file cannot
// be loaded.
Value Env::defaultSystemFontName = "_sans";
Value Env::defaultSystemBoldFontName = "_sans";
double Env::defaultSystemFontSize = 12.0;

namespace {

// A font name setting: a null value stores an empty reference, anything else its string form.
Value fontName(const Value& v) {
  return v.isNull() ? Value() : Value(v.toString());
}

// A script-side input: its `readByte` answers the next byte; null, a negative number or an
// "Eof" error mark the end.
int readByteOf(const Value& input) {
  // Only an error whose text is exactly "Eof" counts as the end. Others are rethrown, so a failed
  // read is not taken for a short but complete input.
  try {
    Value b = callMember(input, "readByte", {});
    if (b.isNull()) return -1;
    int64_t v = b.toInt();
    // The sign has to be tested before the mask: -1 & 0xFF is 255, which would look like an
    // ordinary byte instead of the end.
    return v < 0 ? -1 : static_cast<int>(v & 0xFF);
  } catch (const Error& e) {
    if (e.value().toString() == "Eof") return -1;
    throw;
  }
}

}  // namespace

// The table is built on the first call and kept in a function-local static, so later calls return
// the same object and concurrent first calls build it once.
const ClassInfo& Env::staticClassInfo() {
  // clang-format off
  static const ClassInfo info = ClassBuilder<Env>("Env")
      .staticField("SCALE", &Env::SCALE)
      .staticField("ACCURACY", &Env::ACCURACY)
      .staticProperty("UNIT_TESTING", [] { return Env::UNIT_TESTING.load(); },
                      [](const Value& v) { Env::UNIT_TESTING = v.toBool(); })
      .staticField("MAX_FRAME_RATE", &Env::MAX_FRAME_RATE)
      .staticField("MIN_FRAME_RATE", &Env::MIN_FRAME_RATE)
      .staticField("VISIBLE_BITMAPS", &Env::VISIBLE_BITMAPS)
      .staticField("MAX_TEXTURE_SIZE", &Env::MAX_TEXTURE_SIZE)
      .staticField("BITMAP_SIZE_MULTIPLIER", &Env::BITMAP_SIZE_MULTIPLIER)
      .staticField("AWAILABLE_TIME_FOR_DRAW", &Env::AWAILABLE_TIME_FOR_DRAW)
      .staticProperty("defaultSystemFontName", [] { return Env::defaultSystemFontName; },
                      [](const Value& v) { Env::defaultSystemFontName = fontName(v); })
      .staticProperty("defaultSystemBoldFontName", [] { return Env::defaultSystemBoldFontName; },
                      [](const Value& v) { Env::defaultSystemBoldFontName = fontName(v); })
      .staticField("defaultSystemFontSize", &Env::defaultSystemFontSize)
      .staticMethod("setup", [] { Env::setup(); })
      .staticMethod("log", [](const Value& value, RecordPtr position) {
        // Without a position record the class and method are empty and the line is 0. The strings
        // are named locals because PosInfos is given pointers into them, which must stay valid
        // while log runs.
        std::string cls = position ? position->get("className").toString() : "";
        std::string method = position ? position->get("methodName").toString() : "";
        int line = position ? static_cast<int>(position->get("lineNumber").toInt()) : 0;
        Env::log(value, PosInfos{cls.c_str(), method.c_str(), line});
      })
      .staticMethod("mmToPixels", [](double mm) { return Env::mmToPixels(mm); })
      .staticMethod("pixelsToMm", [](double px) { return Env::pixelsToMm(px); })
      .staticMethod("round", [](double x) { return Env::round(x); })
      .staticMethod("getCurrentTimeStamp", [] { return Env::getCurrentTimeStamp(); })
      .staticMethod("getPathToAssetFile",
                    [](std::string name) { return Env::getPathToAssetFile(name); })
      .staticMethod("uLength", [](std::string s) { return Env::uLength(s); })
      .staticMethod("uCharCodeAt",
                    [](std::string s, int64_t index) { return Env::uCharCodeAt(s, index); })
      .staticMethod("uSubstr",
                    [](std::string s, int64_t pos, std::optional<int64_t> len) {
                      // An omitted len stays an empty optional, which uSubstr takes as "to the
                      // end"; an explicit 0 gives an empty string.
                      return Env::uSubstr(s, pos, len);
                    })
      .staticMethod("uIndexOf",
                    [](std::string s, std::string sub, std::optional<int64_t> start) {
                      return Env::uIndexOf(s, sub, start);
                    })
      .staticMethod("indexOfToUIndexOf",
                    [](std::string s, int64_t i) { return Env::indexOfToUIndexOf(s, i); })
      .staticMethod("fromCharCode", [](int64_t code) { return Env::fromCharCode(code); })
      .staticMethod("createBitmapData",
                    [](int width, int height, std::optional<bool> transparent,
                       std::optional<uint32_t> fillColor) {
                      return Env::createBitmapData(width, height, transparent, fillColor);
                    })
      .staticMethod("disposeBitmapData",
                    [](std::shared_ptr<display::BitmapData> b) { Env::disposeBitmapData(b); })
      .staticMethod("disposeBitmap",
                    [](std::shared_ptr<display::Bitmap> b) { Env::disposeBitmap(b); })
      .staticMethod("emptyArrayInt", [](ArrayPtr a) { Env::emptyArrayInt(a); })
      .staticMethod("emptyArrayFloat", [](ArrayPtr a) { Env::emptyArrayFloat(a); })
      .staticMethod("readUtf8Line",
                    [](Value input) {
                      // A null input is refused here, before the reading starts, so the caller
                      // gets this message instead of an error from calling readByte on null.
                      if (input.isNull()) throw Error("No input to read a line from");
                      return Env::readUtf8Line([&input] { return readByteOf(input); });
                    })
      .staticMethod("selectResultSet",
                    [](std::shared_ptr<Connection> connection, double pageSize, std::string sql,
                       FunctionPtr onCount, FunctionPtr onRow, FunctionPtr onComplete,
                       ArrayPtr params) {
                      // A null function becomes an empty callback, not a lambda that would
                      // dereference null when called. The lambdas capture the function pointers by
                      // value, so the functions live as long as the callbacks do.
                      Env::selectResultSet(
                          connection, pageSize, sql,
                          onCount ? CountCallback([onCount](int64_t n) { (*onCount)(n); })
                                  : CountCallback(),
                          onRow ? RowCallback([onRow](const Value& row) { (*onRow)(row); })
                                : RowCallback(),
                          onComplete ? CountCallback([onComplete](int64_t n) { (*onComplete)(n); })
                                     : CountCallback(),
                          params);
                    })
      .staticMethod("runSQL",
                    [](std::shared_ptr<Connection> connection, std::string source,
                       std::optional<bool> isFile, std::optional<bool> useTransaction) {
                      Env::runSQL(connection, source, isFile, useTransaction);
                    })
      .build();
  // clang-format on
  return info;
}

void Env::setup() {
  // Set before the fonts are loaded, so that a message about a missing font already goes through
  // log.
  setTraceOutput(&Env::log);
  auto stage = display::Lib::stage();
  stage->align = "TL";
  stage->scaleMode = "noScale";
  stage->quality = "best";
  // The console's fonts ship with the application; a missing file keeps the default name.
  auto load = [](const char* asset, Value& setting) {
    std::string path = display::Assets::applicationDirectory() + "/" + asset;
    // Each font has its own try block: a failure is traced and leaves that one setting alone, and
    // the other font is still loaded. An empty name from the loader also leaves the setting as it
    // was.
    try {
      std::string name = display::Font::loadFontFile(path);
      if (!name.empty()) setting = name;
    } catch (const std::exception& e) {
      BRINDLE_TRACE("Env", std::string("Cannot load ") + asset + ": " + e.what());
    }
  };
  load("assets/fonts/DejaVuSansMono.ttf", defaultSystemFontName);
  load("assets/fonts/DejaVuSansMono-Bold.ttf", defaultSystemBoldFontName);
}

void Env::log(const Value& value, const PosInfos& position) {
  // Tested before the line is formatted, so unit tests pay nothing for log calls.
  if (UNIT_TESTING) return;
  writeStdoutLine(formatTraceLine(value, position));
}

double Env::mmToPixels(double mm) {
  // 25.4 millimetres make an inch. At 96 dpi and SCALE 1, 7 mm give 96 * 7 / 25.4, about 26.46
  // pixels; the result is not rounded.
  return display::Capabilities::screenDPI() * SCALE * (mm / 25.4);
}

// The inverse of mmToPixels: a length drawn SCALE times larger covers fewer millimetres per
// pixel.
double Env::pixelsToMm(double px) {
  // At 96 dpi and SCALE 2, 96 pixels give 96 / 192 * 25.4 = 12.7 mm.
  return px / (display::Capabilities::screenDPI() * SCALE) * 25.4;
}

double Env::round(double x) {
  double accuracy = static_cast<double>(ACCURACY);
  // Halves go up, towards positive infinity. With ACCURACY 1000000, 0.1234567 becomes 123456.7,
  // then 123457 after adding 0.5 and flooring, then 0.123457. A scaled value of -2.5 becomes -2,
  // not -3.
  return std::floor(x * accuracy + 0.5) / accuracy;
}

double Env::getCurrentTimeStamp() {
  using namespace std::chrono;
  // Seconds on a monotonic clock with an unspecified starting point. Use the difference between
  // two calls; the value itself is not a date, and setting the system clock does not make it jump.
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string Env::getPathToAssetFile(const std::string& name) {
  return display::Assets::applicationDirectory() + "/assets/" + name;
}

int64_t Env::uLength(const std::string& s) {
  return static_cast<int64_t>(Utf8Codec::length(s));
}

std::optional<int64_t> Env::uCharCodeAt(const std::string& s, int64_t index) {
  // Turned away before the cast to size_t, which would make a negative index a huge one.
  if (index < 0) return std::nullopt;
  size_t i = Utf8Codec::offsetOf(s, static_cast<size_t>(index));
  // In "aé" (3 bytes) index 1 starts at byte 1 and decodes to 0xE9, while index 2 lands on byte 3,
  // the end, and gives null.
  if (i >= s.size()) return std::nullopt;
  uint32_t cp;
  Utf8Codec::decode(s, i, cp);
  return cp;
}

std::string Env::uSubstr(const std::string& s, int64_t pos, std::optional<int64_t> len) {
  int64_t length = uLength(s);
  // Without len the count is the length of the whole text, which reaches the end from whatever pos
  // is.
  int64_t count = len ? *len : length;
  if (count <= 0) return "";
  // With 5 characters, a pos of -2 becomes 3, and -9 is held at 0.
  if (pos < 0) pos = std::max<int64_t>(0, length + pos);
  if (pos >= length) return "";
  size_t begin = Utf8Codec::offsetOf(s, static_cast<size_t>(pos));
  std::string_view rest = std::string_view(s).substr(begin);
  // The second offset is measured within the rest, not within the whole text. For "naïve", pos 2
  // and len 2, the rest is "ïve" and two characters take 3 bytes, giving "ïv". The view avoids
  // copying the tail before it is cut.
  return std::string(rest.substr(0, Utf8Codec::offsetOf(rest, static_cast<size_t>(count))));
}

int64_t Env::uIndexOf(const std::string& s, const std::string& sub,
                      std::optional<int64_t> startIndex) {
  // The start is a byte offset although the answer counts characters, so an answer must go through
  // a byte conversion before it is used as the next start. A negative start means 0.
  int64_t start = startIndex ? std::max<int64_t>(0, *startIndex) : 0;
  // A start equal to the size is let through, so an empty sub is found at the very end of the
  // text.
  if (start > static_cast<int64_t>(s.size())) return -1;
  size_t found = s.find(sub, static_cast<size_t>(start));
  if (found == std::string::npos) return -1;
  // In "éa" the "a" is found at byte 2, but the answer is 1, because "é" takes two bytes.
  return indexOfToUIndexOf(s, static_cast<int64_t>(found));
}

int64_t Env::indexOfToUIndexOf(const std::string& s, int64_t byteIndex) {
  if (byteIndex <= 0) return 0;
  return static_cast<int64_t>(Utf8Codec::countBefore(s, static_cast<size_t>(byteIndex)));
}

std::string Env::fromCharCode(int64_t code) {
  // The code is checked as a 64-bit value before it is narrowed, so a number too large for 32 bits
  // cannot wrap round to some other character.
  if (!Utf8Codec::isScalar(code)) {
    throw Error("Invalid character code: " + std::to_string(code));
  }
  return Utf8Codec::encode(static_cast<uint32_t>(code));
}

std::shared_ptr<display::BitmapData> Env::createBitmapData(int width, int height,
                                                           std::optional<bool> transparent,
                                                           std::optional<uint32_t> fillColor) {
  return std::make_shared<display::BitmapData>(width, height, transparent.value_or(true),
                                               fillColor.value_or(0xFFFFFFFF));
}

void Env::disposeBitmapData(const std::shared_ptr<display::BitmapData>& bitmapData) {
  if (bitmapData) bitmapData->dispose();
}

void Env::disposeBitmap(const std::shared_ptr<display::Bitmap>& bitmap) {
  if (!bitmap) return;
  // The data must be disposed while the bitmap still holds it; after setBitmapData(nullptr) it can
  // no longer be reached from here. The data object itself is disposed, so other holders of it are
  // affected too.
  if (const auto& data = bitmap->bitmapData()) data->dispose();
  bitmap->setBitmapData(nullptr);
}

void Env::emptyArrayInt(const ArrayPtr& array) {
  // The array is emptied in place, so whoever shares it sees it empty as well.
  if (!array) return;
  while (!array->empty()) array->pop();
}

void Env::emptyArrayFloat(const ArrayPtr& array) {
  // The elements are discarded without being looked at, so their number type makes no difference.
  emptyArrayInt(array);
}

std::string Env::readUtf8Line(const std::function<int()>& readByte) {
  return Utf8Codec::readLine(readByte);
}

std::string Env::readUtf8Line(std::istream& input) {
  return readUtf8Line([&input]() -> int {
    // get answers a byte as 0 to 255, so the byte 0xFF stays distinct from the end marker.
    int b = input.get();
    if (b == std::char_traits<char>::eof()) {
      // Both a plain end and a failed read show up as eof here; bad tells them apart, so a broken
      // stream does not pass for a finished one.
      if (input.bad()) throw Error("Read error");
      return -1;
    }
    return b;
  });
}

void Env::selectResultSet(const std::shared_ptr<Connection>& connection, double pageSize,
                          const std::string& sql, const CountCallback& onCount,
                          const RowCallback& onRow, const CountCallback& onComplete,
                          const ArrayPtr& params) {
  PagedSqlReader::read(connection, pageSize, sql, onCount, onRow, onComplete, params);
}

void Env::runSQL(const std::shared_ptr<Connection>& connection, const std::string& source,
                 std::optional<bool> isFile, std::optional<bool> useTransaction) {
  // Omitted options are passed on still empty, which leaves the choice of defaults to the runner.
  SqlScriptRunner::run(connection, source, isFile, useTransaction);
}

}  // namespace brindle
