#include "stdlib/Json.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

// RapidJSON's SSE2 scan of strings to write (RAPIDJSON_SSE2) is left off: in this version it
// takes the control characters 0x1A to 0x1F for plain ones and writes them raw, which no
// reader accepts. Strings are checked as UTF-8 here before they are written (see writeString),
// not by the writer byte by byte.
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "core/Array.h"
#include "core/Bytes.h"
#include "core/ClassBuilder.h"
#include "core/Record.h"
#include "core/Utf8Codec.h"
#include "core/ValueBuilder.h"
#include "core/ValueSource.h"

namespace brindle::sys {

namespace {

// Forwards the reader's events to a sink, counting the nesting; past the limit, or at a value it
// refuses, it stops the reader, and `failure` says why and where.
class SaxHandler {
 public:
  SaxHandler(ValueSink& sink, const rapidjson::MemoryStream& stream) : sink_(sink), stream_(stream) {}
  std::string failure;
  size_t failureOffset = 0;

  bool Null() { return sink_.null(), true; }
  bool Bool(bool b) { return sink_.boolean(b), true; }
  bool Int(int i) { return sink_.integer(i), true; }
  bool Uint(unsigned u) { return sink_.integer(u), true; }
  bool Int64(int64_t i) { return sink_.integer(i), true; }
  bool Uint64(uint64_t u) {
    if (u > static_cast<uint64_t>(INT64_MAX)) return sink_.number(static_cast<double>(u)), true;
    return sink_.integer(static_cast<int64_t>(u)), true;
  }
  bool Double(double d) { return sink_.number(d), true; }
  // Numbers come as their text (the reader has checked its grammar). The reader's own
  // conversion gives wrong values for a zero with a large exponent ("0e-30"); the standard
  // library's is exact. Integers that fit 64 bits with a sign read as integers, all others as
  // floats; a float too small for a double is a zero, one too big an error.
  bool RawNumber(const char* s, rapidjson::SizeType len, bool) {
    std::string_view text(s, len);
    if (text.find_first_of(".eE") == std::string_view::npos) {
      int64_t i = 0;
      auto [p, ec] = std::from_chars(s, s + len, i);
      if (ec == std::errc() && p == s + len) return sink_.integer(i), true;
    }
    double d = 0;
    auto [p, ec] = std::from_chars(s, s + len, d);
    if (ec == std::errc::result_out_of_range) {
      if (leadingPower(text) >= 0) {
        return fail(rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig), stream_.Tell() - len);
      }
      d = text.front() == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || p != s + len) {
      return fail(rapidjson::GetParseError_En(rapidjson::kParseErrorValueInvalid), stream_.Tell() - len);
    }
    return sink_.number(d), true;
  }
  bool String(const char* s, rapidjson::SizeType len, bool) {
    if (!wellFormed(s, len)) return false;
    return sink_.string(std::string_view(s, len)), true;
  }
  bool StartObject() {
    if (!enter()) return false;
    sink_.startRecord();
    return true;
  }
  bool Key(const char* s, rapidjson::SizeType len, bool) {
    if (!wellFormed(s, len)) return false;
    return sink_.key(std::string_view(s, len)), true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth_;
    sink_.endRecord();
    return true;
  }
  bool StartArray() {
    if (!enter()) return false;
    sink_.startArray();
    return true;
  }
  bool EndArray(rapidjson::SizeType) {
    --depth_;
    sink_.endArray();
    return true;
  }

 private:
  bool fail(std::string why, size_t offset) {
    failure = std::move(why);
    failureOffset = offset;
    return false;
  }
  // The power of ten of a number text's first digit that is not zero (0 for "5.1", -3 for
  // "0.001", 2 for "1e2"); only its sign is used, so the exponent saturates.
  static int64_t leadingPower(std::string_view t) {
    size_t i = t.front() == '-' ? 1 : 0;
    int64_t lead = INT64_MIN;
    size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    for (size_t k = start; k < i && lead == INT64_MIN; ++k) {
      if (t[k] != '0') lead = static_cast<int64_t>(i - k) - 1;
    }
    if (i < t.size() && t[i] == '.') {
      start = ++i;
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
      for (size_t k = start; k < i && lead == INT64_MIN; ++k) {
        if (t[k] != '0') lead = -static_cast<int64_t>(k - start) - 1;
      }
    }
    if (lead == INT64_MIN) return -1;  // a zero
    int64_t exponent = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
      for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        exponent = std::min<int64_t>(exponent * 10 + (t[i] - '0'), int64_t{1} << 40);
      }
    }
    return lead + (negative ? -exponent : exponent);
  }
  // The input's own bytes are checked as UTF-8 while they are read, but the escape of a low
  // surrogate with no high one before it decodes to the three bytes of a surrogate, which are no
  // UTF-8 and which the writer refuses. Such text is refused as a high surrogate alone is.
  bool wellFormed(const char* s, size_t len) {
    for (size_t i = 0; i + 1 < len; ++i) {
      if (static_cast<unsigned char>(s[i]) == 0xED && static_cast<unsigned char>(s[i + 1]) >= 0xA0) {
        return fail(rapidjson::GetParseError_En(rapidjson::kParseErrorStringUnicodeSurrogateInvalid),
                    stream_.Tell());
      }
    }
    return true;
  }
  bool enter() {
    if (++depth_ > Json::kMaxDepth) {
      return fail("nesting deeper than " + std::to_string(Json::kMaxDepth) + " levels", stream_.Tell());
    }
    return true;
  }
  ValueSink& sink_;
  const rapidjson::MemoryStream& stream_;
  int depth_ = 0;
};

// The text of a parse, kept until the binding reads it into its own values.
class ParsedJson final : public ValueSource {
 public:
  explicit ParsedJson(std::string text) : text_(std::move(text)) {}
  void emit(ValueSink& sink) const override { Json::parse(text_, sink); }

 private:
  std::string text_;
};

[[noreturn]] void writeError(const std::string& what) { throw Error("Cannot write JSON: " + what); }

// "a function", "an object".
std::string noJsonForm(Kind kind) {
  std::string name = kindName(kind);
  return std::string(std::string_view("aeiou").find(name[0]) != std::string_view::npos ? "an " : "a ") +
         name + " has no JSON form";
}

// Whether a text is UTF-8; runs of ASCII, most of what JSON carries, are checked eight bytes
// at a time.
bool isUtf8(std::string_view s) {
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) break;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return Utf8Codec::isValid(s.substr(i));
  }
  return true;
}

template <class W>
void writeString(W& w, std::string_view s) {
  if (!isUtf8(s)) writeError("a string is not valid UTF-8");
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

template <class W>
void writeKey(W& w, std::string_view s) {
  if (!isUtf8(s)) writeError("a key is not valid UTF-8");
  w.Key(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

template <class W>
void writeNumber(W& w, double d) {
  // JSON has no NaN nor infinities; like JavaScript, write them as null.
  if (std::isfinite(d)) {
    w.Double(d);
  } else {
    w.Null();
  }
}

// The length a text being written may reach.
class TextLimit {
 public:
  TextLimit(const rapidjson::StringBuffer& out, size_t max) : out_(out), max_(max) {}
  void check() const {
    if (out_.GetSize() > max_) writeError("the text passes " + std::to_string(max_) + " bytes");
  }

 private:
  const rapidjson::StringBuffer& out_;
  size_t max_;
};

template <class W>
class ValueWriter {
 public:
  ValueWriter(W& w, const FunctionPtr& replacer, const TextLimit& limit)
      : w_(w), replacer_(replacer), limit_(limit) {}

  void write(const Value& key, const Value& v, int depth) {
    if (replacer_) {
      const Value args[] = {key, v};
      writeValue(replacer_->call(args), depth);
    } else {
      writeValue(v, depth);
    }
  }

 private:
  void writeValue(const Value& v, int depth) {
    switch (v.kind()) {
      case Kind::Null: w_.Null(); return;
      case Kind::Bool: w_.Bool(v.boolValue()); return;
      case Kind::Int: w_.Int64(v.intValue()); return;
      case Kind::Float: writeNumber(w_, v.floatValue()); return;
      case Kind::String: writeString(w_, v.str()); return;
      case Kind::Array: {
        enter(depth);
        w_.StartArray();
        int64_t i = 0;
        for (const Value& item : *v.array()) write(Value(i++), item, depth + 1);
        w_.EndArray();
        return;
      }
      case Kind::Record: {
        enter(depth);
        w_.StartObject();
        for (const auto& [name, item] : *v.record()) {
          if (item.isFunction() && !replacer_) continue;  // as JavaScript does
          writeKey(w_, name);
          write(Value(name), item, depth + 1);
        }
        w_.EndObject();
        return;
      }
      default:
        if (auto source = v.as<ValueSource>()) return writeValue(source->value(), depth);
        writeError(noJsonForm(v.kind()));
    }
  }

  void enter(int depth) {
    if (depth >= Json::kMaxDepth)
      writeError("nesting deeper than " + std::to_string(Json::kMaxDepth) + " levels");
    limit_.check();
  }

  W& w_;
  const FunctionPtr& replacer_;
  const TextLimit& limit_;
};

// Writes a tree that comes as a stream of events: a script's table walked where it stands.
// A record's key is held until its value comes, since a function there is left out with its
// key, as JavaScript does.
template <class W>
class WriterSink final : public ValueSink {
 public:
  WriterSink(W& w, const TextLimit& limit) : w_(w), limit_(limit) {}
  void null() override { flushKey(), w_.Null(); }
  void boolean(bool b) override { flushKey(), w_.Bool(b); }
  void integer(int64_t i) override { flushKey(), w_.Int64(i); }
  void number(double d) override { flushKey(), writeNumber(w_, d); }
  void string(std::string_view s) override { flushKey(), writeString(w_, s); }
  void startArray() override { enter(), flushKey(), w_.StartArray(); }
  void endArray() override { --depth_, w_.EndArray(); }
  void startRecord() override { enter(), flushKey(), w_.StartObject(); }
  void key(std::string_view name) override {
    key_.assign(name);
    hasKey_ = true;
  }
  void endRecord() override { --depth_, w_.EndObject(); }
  void hostValue(const Value& v) override {
    if (v.isFunction() && hasKey_) {
      hasKey_ = false;
      return;
    }
    if (auto source = v.as<ValueSource>()) return source->emit(*this);
    writeError(noJsonForm(v.kind()));
  }

 private:
  void flushKey() {
    if (!hasKey_) return;
    hasKey_ = false;
    writeKey(w_, key_);
  }
  void enter() {
    if (++depth_ > Json::kMaxDepth)
      writeError("nesting deeper than " + std::to_string(Json::kMaxDepth) + " levels");
    limit_.check();
  }
  W& w_;
  const TextLimit& limit_;
  std::string key_;
  bool hasKey_ = false;
  int depth_ = 0;
};

// A source (a script's table) without a replacer is written as it is walked; anything else,
// or with a replacer to call on every value, from host values.
template <class W>
void writeTo(W& w, const Value& value, const FunctionPtr& replacer, const TextLimit& limit) {
  auto source = value.as<ValueSource>();
  if (source && !replacer) {
    WriterSink<W> sink(w, limit);
    source->emit(sink);
  } else {
    ValueWriter<W>(w, replacer, limit).write(Value(""), source ? source->value() : value, 0);
  }
}

constexpr unsigned kReadFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                                rapidjson::kParseNumbersAsStringsFlag;

Value indentArg(Args a, size_t i) {
  return i < a.size() ? a[i] : Value();
}

// stringify(value, [replacer], [space]): the space as a number of spaces or a text.
std::string stringifyArgs(Args a) {
  Value replacer = indentArg(a, 1);
  Value space = indentArg(a, 2);
  if (!replacer.isNull() && !replacer.isFunction() && space.isNull()) std::swap(replacer, space);
  std::string indent;
  if (space.isNumber()) {
    indent.assign(static_cast<size_t>(std::clamp<int64_t>(space.toInt(), 0, 10)), ' ');
  } else if (!space.isNull()) {
    indent = space.toString();
  }
  return Json::stringify(indentArg(a, 0), indent, Conv<FunctionPtr>::from(replacer));
}

}  // namespace

const ClassInfo& Json::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<Json>("brindle.sys.Json")
          .staticMethod("parse",
                        [](const Value& text) -> Value {
                          if (!text.isString()) throw Error("Json.parse expects a string");
                          return std::make_shared<ParsedJson>(text.str());
                        })
          .staticMethod("stringify", [](Args a) { return stringifyArgs(a); })
          .readingTablesInPlace()
          .build();
  return info;
}

void Json::parse(std::string_view text, ValueSink& sink) {
  rapidjson::Reader reader;
  rapidjson::MemoryStream stream(text.data(), text.size());
  SaxHandler handler(sink, stream);
  rapidjson::ParseResult result = reader.Parse<kReadFlags>(stream, handler);
  if (!result) {
    bool handlers = !handler.failure.empty();
    size_t offset = handlers ? handler.failureOffset : result.Offset();
    std::string reason = handlers ? handler.failure : rapidjson::GetParseError_En(result.Code());
    throw Error("Invalid JSON at offset " + std::to_string(offset) + ": " + reason);
  }
}

Value Json::parse(std::string_view text) {
  ValueBuilder builder;
  parse(text, builder);
  return std::move(builder.result());
}

std::string Json::stringify(const Value& value, const std::string& indent,
                            const FunctionPtr& replacer, size_t maxLength) {
  rapidjson::StringBuffer out;
  const TextLimit limit(out, maxLength ? maxLength : Bytes::kMaxLength);
  if (indent.empty()) {
    rapidjson::Writer<rapidjson::StringBuffer> w(out);
    writeTo(w, value, replacer, limit);
  } else {
    if (indent.find_first_not_of(indent[0]) != std::string::npos ||
        std::string_view(" \t\n\r").find(indent[0]) == std::string_view::npos)
      throw Error("A JSON indent is made of one kind of blank: spaces, tabs or line breaks");
    rapidjson::PrettyWriter<rapidjson::StringBuffer> w(out);
    w.SetIndent(indent[0], static_cast<unsigned>(indent.size()));
    writeTo(w, value, replacer, limit);
  }
  return std::string(out.GetString(), out.GetSize());
}

}  // namespace brindle::sys
