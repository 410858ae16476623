#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "core/Object.h"
#include "core/Trace.h"
#include "core/Value.h"
#include "project/PagedSqlReader.h"

namespace brindle {

class Connection;
namespace display {
class Bitmap;
class BitmapData;
}  // namespace display

// Process-wide settings and helpers. Static only; every setting is read and written by its
// name through the class's static members.
class Env : public Object {
  BRINDLE_OBJECT
 public:
  static double SCALE;
  static int64_t ACCURACY;
  static std::atomic<bool> UNIT_TESTING;
  static int64_t MAX_FRAME_RATE;
  static int64_t MIN_FRAME_RATE;
  static int64_t VISIBLE_BITMAPS;
  static int64_t MAX_TEXTURE_SIZE;
  static int64_t BITMAP_SIZE_MULTIPLIER;
  static double AWAILABLE_TIME_FOR_DRAW;
  static Value defaultSystemFontName;
  static Value defaultSystemBoldFontName;
  static double defaultSystemFontSize;

  // Makes `log` the trace output of the process.
  static void setup();
  // One line on standard output: "Class->method[line] message"; nothing while UNIT_TESTING.
  static void log(const Value& value, const PosInfos& position);
  // Millimetres on the screen to pixels and back, at the screen's density and `SCALE`.
  static double mmToPixels(double mm);
  static double pixelsToMm(double px);
  static double round(double x);
  static double getCurrentTimeStamp();
  // The asset `name` in the "assets" folder beside the executable.
  static std::string getPathToAssetFile(const std::string& name);

  // UTF-8 aware text operations: positions and lengths count characters. A byte that does not
  // start a well-formed sequence counts as one character.
  static int64_t uLength(const std::string& s);
  // The code point at character `index`; null outside the text.
  static std::optional<int64_t> uCharCodeAt(const std::string& s, int64_t index);
  // `len` characters from character `pos` (a negative `pos` counts from the end); to the end
  // when `len` is omitted; empty when it is 0 or negative.
  static std::string uSubstr(const std::string& s, int64_t pos,
                             std::optional<int64_t> len = std::nullopt);
  // Searches from byte `startIndex`; answers the match's character position, or -1.
  static int64_t uIndexOf(const std::string& s, const std::string& sub,
                          std::optional<int64_t> startIndex = std::nullopt);
  // The number of characters that start in the first `byteIndex` bytes.
  static int64_t indexOfToUIndexOf(const std::string& s, int64_t byteIndex);
  static std::string fromCharCode(int64_t code);

  // A framework bitmap, transparent unless `transparent` is false, filled with `fillColor`
  // (opaque white when absent).
  static std::shared_ptr<display::BitmapData> createBitmapData(
      int width, int height, std::optional<bool> transparent = std::nullopt,
      std::optional<uint32_t> fillColor = std::nullopt);
  // Releases the bitmap's pixels; null is ignored.
  static void disposeBitmapData(const std::shared_ptr<display::BitmapData>& bitmapData);
  // Disposes the bitmap data that `bitmap` shows, then takes it off the bitmap; null is ignored.
  static void disposeBitmap(const std::shared_ptr<display::Bitmap>& bitmap);

  static void emptyArrayInt(const ArrayPtr& array);
  static void emptyArrayFloat(const ArrayPtr& array);

  // Reads one line of UTF-8 text, without its line break and byte-order mark. `readByte`
  // answers the next byte, or a negative number at the end of the input.
  static std::string readUtf8Line(const std::function<int()>& readByte);
  static std::string readUtf8Line(std::istream& input);

  using CountCallback = PagedSqlReader::CountCallback;
  using RowCallback = PagedSqlReader::RowCallback;
  // Reads the rows of `sql` in pages of `pageSize`: counts them (onCount), hands out each row
  // in order (onRow), then the number delivered (onComplete). `params` are bound to every
  // request. Reading ends early when a page comes back empty. (PagedSqlReader::read)
  static void selectResultSet(const std::shared_ptr<Connection>& connection, double pageSize,
                              const std::string& sql, const CountCallback& onCount,
                              const RowCallback& onRow, const CountCallback& onComplete,
                              const ArrayPtr& params = nullptr);
  // Runs a script of SQL statements, from a file (`isFile`, the default) or from the text
  // itself, inside one transaction unless `useTransaction` is false. A failing statement rolls
  // the transaction back and its error reaches the caller. (SqlScriptRunner::run)
  static void runSQL(const std::shared_ptr<Connection>& connection, const std::string& source,
                     std::optional<bool> isFile = std::nullopt,
                     std::optional<bool> useTransaction = std::nullopt);
};

}  // namespace brindle
