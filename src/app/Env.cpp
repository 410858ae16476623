#include "app/Env.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <istream>
#include <vector>

#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "platform/display/window/Assets.h"
#include "platform/display/drawing/Bitmap.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/window/Capabilities.h"
#include "platform/display/text/Font.h"
#include "platform/display/window/Lib.h"
#include "project/Connection.h"
#include "project/ResultSet.h"
#include "project/SqliteResultSet.h"

namespace brindle {

double Env::SCALE = 1.0;
int64_t Env::ACCURACY = 1000000;
std::atomic<bool> Env::UNIT_TESTING{false};
int64_t Env::MAX_FRAME_RATE = 60;
int64_t Env::MIN_FRAME_RATE = 10;
int64_t Env::VISIBLE_BITMAPS = 3;
int64_t Env::MAX_TEXTURE_SIZE = 2048;
int64_t Env::BITMAP_SIZE_MULTIPLIER = 7;
double Env::AWAILABLE_TIME_FOR_DRAW = 1.0 / 6.0;
Value Env::defaultSystemFontName = "_sans";
Value Env::defaultSystemBoldFontName = "_sans";
double Env::defaultSystemFontSize = 12.0;

namespace {

// A font name setting: a null value stores an empty reference, anything else its string form.
Value fontName(const Value& v) {
  return v.isNull() ? Value() : Value(v.toString());
}

// ---- UTF-8 ----

bool isContinuation(int b) {
  return b >= 0x80 && b <= 0xBF;
}

// Decodes the character at byte `i`; answers the index after it. A byte that does not start a
// well-formed sequence is one character, U+FFFD.
size_t decodeAt(const std::string& s, size_t i, uint32_t& cp) {
  auto at = [&](size_t k) { return k < s.size() ? static_cast<uint8_t>(s[k]) : 0; };
  uint8_t b0 = at(i);
  if (b0 < 0x80) {
    cp = b0;
    return i + 1;
  }
  size_t n;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    cp = 0xFFFD;
    return i + 1;
  }
  if (i + n > s.size()) {
    cp = 0xFFFD;
    return i + 1;
  }
  for (size_t k = 1; k < n; ++k) {
    uint8_t b = at(i + k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) {
      cp = 0xFFFD;
      return i + 1;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  return i + n;
}

// The byte index of character `index` (the text's size past the end).
size_t byteIndexOf(const std::string& s, int64_t index) {
  size_t i = 0;
  uint32_t cp;
  for (int64_t c = 0; c < index && i < s.size(); ++c) i = decodeAt(s, i, cp);
  return i;
}

// ---- SQL script runner ----

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimLeft(const std::string& s) {
  size_t b = 0;
  while (b < s.size() && isBlank(s[b])) ++b;
  return s.substr(b);
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool isWordChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
}

// Splits a script, fed line by line, into statements. Line comments ("--") are cut; a ";"
// ends a statement unless it stands in a quoted text, a block comment, or a BEGIN/CASE ... END
// block (so a trigger is one statement). Quotes and block comments are followed across lines
// and across the ";" of a line: text inside them is kept as written, line breaks included.
// Outside them, the pieces of a statement are trimmed and joined with one space.
class StatementSplitter {
 public:
  explicit StatementSplitter(std::function<void(const std::string&)> execute)
      : execute_(std::move(execute)) {}

  void feed(const std::string& line) {
    size_t segmentStart = 0;
    bool segmentInCode = state_ == Code;
    bool firstOfLine = true;
    size_t end = line.size();
    words_.clear();
    for (size_t i = 0; i < line.size(); ++i) {
      char ch = line[i];
      char next = i + 1 < line.size() ? line[i + 1] : '\0';
      switch (state_) {
        case Single:
          if (ch == '\'') state_ = Code;
          continue;
        case Double:
          if (ch == '"') state_ = Code;
          continue;
        case Block:
          if (ch == '*' && next == '/') {
            state_ = Code;
            ++i;
          }
          continue;
        case Code:
          break;
      }
      if (isWordChar(ch)) {
        word_ += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        continue;
      }
      endWord();
      if (ch == '-' && next == '-') {
        end = i;
        break;
      }
      if (ch == '/' && next == '*') {
        state_ = Block;
        ++i;
      } else if (ch == '\'') {
        state_ = Single;
      } else if (ch == '"') {
        state_ = Double;
      } else if (ch == ';') {
        endStatement(line.substr(segmentStart, i - segmentStart), segmentInCode, firstOfLine);
        segmentStart = i + 1;
        segmentInCode = true;
        firstOfLine = false;
      }
    }
    endWord();
    std::string rest = line.substr(segmentStart, end - segmentStart);
    if (segmentInCode) {
      rest = trimLeft(rest);
      applyBlockRules(false);
      if (!rest.empty()) append(rest, " ");
    } else {
      applyBlockRules(false);
      append(rest, "\n");
    }
  }

  // The text left once the script has ended.
  void finish() {
    std::string statement = trim(buffer_);
    buffer_.clear();
    if (!statement.empty()) execute_(statement);
  }

 private:
  enum State { Code, Single, Double, Block };

  void endWord() {
    if (!word_.empty()) words_.push_back(std::move(word_));
    word_.clear();
  }

  void append(const std::string& text, const char* joint) {
    if (!buffer_.empty()) buffer_ += joint;
    buffer_ += text;
  }

  void endStatement(const std::string& piece, bool inCode, bool firstOfLine) {
    bool wholeStatement = buffer_.empty() && inCode;
    if (inCode) {
      append(trim(piece), " ");
    } else {
      append(piece, firstOfLine ? "\n" : "");
    }
    applyBlockRules(wholeStatement);
    if (depth_ != 0) {
      buffer_ += ";";
      return;
    }
    finish();
  }

  // BEGIN and CASE open a block, END closes one; the words of quoted texts and comments were
  // never collected. A statement that is nothing but BEGIN [DEFERRED | IMMEDIATE | EXCLUSIVE]
  // [TRANSACTION] opens a transaction, not a block.
  void applyBlockRules(bool wholeStatement) {
    static const char* const kTransactionWords[] = {"deferred", "immediate", "exclusive",
                                                    "transaction"};
    size_t first = 0;
    if (wholeStatement && !words_.empty() && words_[0] == "begin") {
      bool transaction = words_.size() == 1;
      for (const char* w : kTransactionWords) transaction = transaction || words_[1] == w;
      if (transaction) first = 1;
    }
    for (size_t i = first; i < words_.size(); ++i) {
      const std::string& w = words_[i];
      if (w == "begin" || w == "case") {
        ++depth_;
      } else if (w == "end" && depth_ > 0) {
        --depth_;
      }
    }
    words_.clear();
  }

  std::function<void(const std::string&)> execute_;
  std::string buffer_;
  int depth_ = 0;
  State state_ = Code;
  std::string word_;
  std::vector<std::string> words_;
};

// Runs a statement whose result nobody reads; it leaves no result set open behind it.
void runStatement(Connection& connection, const std::string& sql) {
  auto result = connection.request(sql);
  if (auto rs = std::dynamic_pointer_cast<SqliteResultSet>(result)) rs->close();
}

// Reads the rows of one request and closes it before anyone sees them: a caller may change
// the tables they come from while it handles the rows.
ArrayPtr readAll(Connection& connection, const std::string& sql, const ArrayPtr& params) {
  auto result = connection.request(sql, params);
  auto rs = std::dynamic_pointer_cast<SqliteResultSet>(result);
  try {
    ArrayPtr rows = result->results();
    if (rs) rs->close();
    return rows;
  } catch (...) {
    if (rs) rs->close();
    throw;
  }
}

int64_t readCount(Connection& connection, const std::string& sql, const ArrayPtr& params) {
  auto result = connection.request(sql, params);
  auto rs = std::dynamic_pointer_cast<SqliteResultSet>(result);
  try {
    int64_t count = result->getIntResult(0);
    if (rs) rs->close();
    return count;
  } catch (...) {
    if (rs) rs->close();
    throw;
  }
}

// A script-side input: its `readByte` answers the next byte; null, a negative number or an
// "Eof" error mark the end.
int readByteOf(const Value& input) {
  try {
    Value b = callMember(input, "readByte", {});
    if (b.isNull()) return -1;
    int64_t v = b.toInt();
    return v < 0 ? -1 : static_cast<int>(v & 0xFF);
  } catch (const Error& e) {
    if (e.value().toString() == "Eof") return -1;
    throw;
  }
}

}  // namespace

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
                      if (input.isNull()) throw Error("No input to read a line from");
                      return Env::readUtf8Line([&input] { return readByteOf(input); });
                    })
      .staticMethod("selectResultSet",
                    [](std::shared_ptr<Connection> connection, double pageSize, std::string sql,
                       FunctionPtr onCount, FunctionPtr onRow, FunctionPtr onComplete,
                       ArrayPtr params) {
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
  setTraceOutput(&Env::log);
  auto stage = display::Lib::stage();
  stage->align = "TL";
  stage->scaleMode = "noScale";
  stage->quality = "best";
  // The console's fonts ship with the application; a missing file keeps the default name.
  auto load = [](const char* asset, Value& setting) {
    std::string path = display::Assets::applicationDirectory() + "/" + asset;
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
  if (UNIT_TESTING) return;
  writeStdoutLine(formatTraceLine(value, position));
}

double Env::mmToPixels(double mm) {
  return display::Capabilities::screenDPI() * SCALE * (mm / 25.4);
}

// The inverse of mmToPixels: a length drawn SCALE times larger covers fewer millimetres per
// pixel.
double Env::pixelsToMm(double px) {
  return px / (display::Capabilities::screenDPI() * SCALE) * 25.4;
}

double Env::round(double x) {
  double accuracy = static_cast<double>(ACCURACY);
  return std::floor(x * accuracy + 0.5) / accuracy;
}

double Env::getCurrentTimeStamp() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string Env::getPathToAssetFile(const std::string& name) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::filesystem::path dir = ec ? std::filesystem::current_path() : exe.parent_path();
  return dir.string() + "/assets/" + name;
}

int64_t Env::uLength(const std::string& s) {
  int64_t n = 0;
  uint32_t cp;
  for (size_t i = 0; i < s.size(); i = decodeAt(s, i, cp)) ++n;
  return n;
}

std::optional<int64_t> Env::uCharCodeAt(const std::string& s, int64_t index) {
  if (index < 0) return std::nullopt;
  size_t i = byteIndexOf(s, index);
  if (i >= s.size()) return std::nullopt;
  uint32_t cp;
  decodeAt(s, i, cp);
  return cp;
}

std::string Env::uSubstr(const std::string& s, int64_t pos, std::optional<int64_t> len) {
  int64_t length = uLength(s);
  int64_t count = len ? *len : length;
  if (count <= 0) return "";
  if (pos < 0) pos = std::max<int64_t>(0, length + pos);
  if (pos >= length) return "";
  size_t begin = byteIndexOf(s, pos);
  size_t end = begin;
  uint32_t cp;
  for (int64_t c = 0; c < count && end < s.size(); ++c) end = decodeAt(s, end, cp);
  return s.substr(begin, end - begin);
}

int64_t Env::uIndexOf(const std::string& s, const std::string& sub,
                      std::optional<int64_t> startIndex) {
  int64_t start = startIndex ? std::max<int64_t>(0, *startIndex) : 0;
  if (start > static_cast<int64_t>(s.size())) return -1;
  size_t found = s.find(sub, static_cast<size_t>(start));
  if (found == std::string::npos) return -1;
  return indexOfToUIndexOf(s, static_cast<int64_t>(found));
}

int64_t Env::indexOfToUIndexOf(const std::string& s, int64_t byteIndex) {
  size_t limit = byteIndex <= 0 ? 0 : std::min(static_cast<size_t>(byteIndex), s.size());
  int64_t n = 0;
  uint32_t cp;
  for (size_t i = 0; i < limit; i = decodeAt(s, i, cp)) ++n;
  return n;
}

std::string Env::fromCharCode(int64_t code) {
  if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    throw Error("Invalid character code: " + std::to_string(code));
  }
  auto cp = static_cast<uint32_t>(code);
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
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
  if (const auto& data = bitmap->bitmapData()) data->dispose();
  bitmap->setBitmapData(nullptr);
}

void Env::emptyArrayInt(const ArrayPtr& array) {
  if (!array) return;
  while (!array->empty()) array->pop();
}

void Env::emptyArrayFloat(const ArrayPtr& array) {
  emptyArrayInt(array);
}

std::string Env::readUtf8Line(const std::function<int()>& readByte) {
  int b = readByte();
  if (b < 0) return "";
  std::string line;
  if (b == 0xEF) {
    // A byte-order mark is skipped. Any other well-formed character that starts with 0xEF
    // (U+F000 to U+FFFF) is text like any other; anything else is not UTF-8.
    int b1 = readByte();
    int b2 = isContinuation(b1) ? readByte() : -1;
    if (!isContinuation(b1) || !isContinuation(b2)) throw Error("This file not utf8 based");
    if (b1 != 0xBB || b2 != 0xBF) {
      line += static_cast<char>(b);
      line += static_cast<char>(b1);
      line += static_cast<char>(b2);
    }
  } else if (b != 13 && b != 10) {
    line += static_cast<char>(b);
  }
  while ((b = readByte()) >= 0 && b != 10) line += static_cast<char>(b);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string Env::readUtf8Line(std::istream& input) {
  return readUtf8Line([&input]() -> int {
    int b = input.get();
    if (b == std::char_traits<char>::eof()) {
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
  if (!connection) throw Error("No connection to read from");
  int64_t count = readCount(*connection, "SELECT count(*) as Cnt FROM (" + sql + ")", params);
  if (onCount) onCount(count);
  double size = static_cast<double>(count) < pageSize ? static_cast<double>(count) : pageSize;
  auto page = static_cast<int64_t>(std::floor(size + 0.5));
  if (count > 0 && page < 1) throw Error("Invalid page size: " + Value(pageSize).toString());
  int64_t offset = 0;
  while (count > 0) {
    ArrayPtr rows = readAll(
        *connection, sql + " LIMIT " + std::to_string(page) + " OFFSET " + std::to_string(offset),
        params);
    auto n = static_cast<int64_t>(rows->size());
    // Rows deleted since the count: there is nothing more to read.
    if (n == 0) break;
    offset += n;
    if (onRow) {
      for (const Value& row : *rows) onRow(row);
    }
    count -= n;
  }
  if (onComplete) onComplete(offset);
}

void Env::runSQL(const std::shared_ptr<Connection>& connection, const std::string& source,
                 std::optional<bool> isFile, std::optional<bool> useTransaction) {
  if (!connection) throw Error("No connection to run the script on");
  bool fromFile = isFile.value_or(true);
  bool transaction = useTransaction.value_or(true);
  std::ifstream file;
  if (fromFile) {
    file.open(source, std::ios::binary);
    if (!file) throw Error("Can't open SQL script " + source);
  }
  StatementSplitter splitter([&](const std::string& sql) { runStatement(*connection, sql); });
  bool opened = false;
  try {
    if (transaction) {
      runStatement(*connection, "BEGIN TRANSACTION");
      opened = true;
    }
    if (fromFile) {
      while (file.peek() != std::char_traits<char>::eof()) splitter.feed(readUtf8Line(file));
    } else {
      const char* separator = source.find("\r\n") != std::string::npos ? "\r\n" : "\n";
      size_t step = std::char_traits<char>::length(separator);
      size_t start = 0;
      while (true) {
        size_t at = source.find(separator, start);
        splitter.feed(source.substr(start, at == std::string::npos ? at : at - start));
        if (at == std::string::npos) break;
        start = at + step;
      }
    }
    splitter.finish();
    if (opened) runStatement(*connection, "COMMIT");
  } catch (...) {
    if (opened) {
      try {
        runStatement(*connection, "ROLLBACK");
      } catch (const std::exception& e) {
        BRINDLE_TRACE("Env", "Can't roll back: " + errorValue(e).toString());
      }
    }
    throw;
  }
}

}  // namespace brindle
