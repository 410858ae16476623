/*
 * Frames and parses HTTP/1.0 and 1.1 requests held in a byte buffer. measure works on views and
 * tells whether the buffer holds a full request, needs more bytes or must be refused with a status
 * code; for a full one it also gives the number of bytes taken. read then builds the request
 * object. Both use the same line and header helpers, so they split the head alike, but read does
 * not repeat the length and size checks and relies on measure having accepted the bytes.
 */
#include "web/HTTPRequest.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Record.h"
#include "web/HTTPError.h"

namespace brindle::web {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal reads b for the full length of a.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+.^_`|~-").find(c) != std::string_view::npos;
}

// Reads lines: each ends at a line feed, dropped with a carriage return before it.
struct LineReader {
  std::string_view text;
  size_t pos = 0;
  bool atEnd() const { return pos >= text.size(); }
  std::string_view next() {
    // read has no atEnd check of its own, so this is what ends it when the empty line after the
    // headers never comes.
    if (atEnd()) throw Error("Eof");
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(pos, end - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
};

// The end of the head: the offset just past the empty line, or npos.
size_t headEnd(std::string_view w) {
  // In "GET / HTTP/1.1\r\n\r\n" the first line feed is at 15 with a CR and LF after it, so the
  // result is 18, the whole length.
  for (size_t i = w.find('\n'); i != std::string_view::npos; i = w.find('\n', i + 1)) {
    if (i + 1 < w.size() && w[i + 1] == '\n') return i + 2;
    if (i + 2 < w.size() && w[i + 1] == '\r' && w[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

struct RequestLine {
  std::string_view method, target, version;
};

// "METHOD /target HTTP/1.x"; false when the line is not one.
bool parseRequestLine(std::string_view line, RequestLine& out) {
  // The method ends at the first blank and the version starts after the last, so blanks within the
  // target stay in it and are refused below. "GET /a?x=1 HTTP/1.1" has them at 3 and 10, which
  // gives the target "/a?x=1".
  size_t sp1 = line.find(' ');
  if (sp1 == 0 || sp1 == std::string_view::npos) return false;
  size_t sp2 = line.rfind(' ');
  if (sp2 == sp1) return false;
  out.method = line.substr(0, sp1);
  out.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view proto = line.substr(sp2 + 1);
  if (!std::all_of(out.method.begin(), out.method.end(), isTokenChar)) return false;
  // read drops the target's first character without looking, which relies on this slash.
  if (out.target.empty() || out.target[0] != '/') return false;
  for (char c : out.target) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    if (c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  if (proto != "HTTP/1.1" && proto != "HTTP/1.0") return false;
  out.version = proto.substr(5);
  return true;
}

// "Name: value"; false when the line is not a header line or its value is blank.
bool parseHeaderLine(std::string_view line, std::string_view& name, std::string_view& value) {
  size_t colon = line.find(':');
  // The empty name is refused here because all_of accepts an empty range.
  if (colon == 0 || colon == std::string_view::npos) return false;
  name = line.substr(0, colon);
  if (!std::all_of(name.begin(), name.end(), isTokenChar)) return false;
  value = trim(line.substr(colon + 1));
  return !value.empty();
}

}  // namespace

// Replacing keeps the key's place: setting a, b and a again leaves a, with its new value, ahead of
// b. Keys that differ in case are separate.
void OrderedMap::set(std::string key, std::optional<std::string> value) {
  for (auto& [k, v] : items_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  items_.emplace_back(std::move(key), std::move(value));
}

// Null means the key is absent; a pointer to an empty optional means it came without a value. get
// turns both into an empty string.
const std::optional<std::string>* OrderedMap::find(std::string_view key) const {
  for (const auto& [k, v] : items_) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::string OrderedMap::get(std::string_view key) const {
  auto v = find(key);
  return v && *v ? **v : std::string();
}

const ClassInfo& HTTPRequest::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<HTTPRequest>("brindle.web.HTTPRequest")
                                    .field("ourl", &HTTPRequest::ourl)
                                    .field("url", &HTTPRequest::url)
                                    .field("version", &HTTPRequest::version)
                                    .property("method", [](HTTPRequest& r) { return r.method.text(); })
                                    .build();
  return info;
}

// ourl copies the parameter before url moves it away, which depends on ourl being declared ahead
// of url in the class.
HTTPRequest::HTTPRequest(std::string url, std::string version)
    : ourl(url), url(std::move(url)), version(std::move(version)) {}

const std::optional<std::string>* HTTPRequest::header(std::string_view name) const {
  if (auto v = headers.find(name)) return v;
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return &v;
  }
  return nullptr;
}

bool HTTPRequest::keepAlive() const {
  auto connection = header("Connection");
  std::string value = connection && *connection ? **connection : "";
  // 1.0 closes unless asked to stay open; other versions stay open unless asked to close. A
  // missing header counts as empty text.
  if (version == "1.0") return iequals(trim(value), "keep-alive");
  return !iequals(trim(value), "close");
}

// "a=1&b&=2" stores a with "1" and b without a value, and drops the last part for its empty key.
// Percent escapes are stored as they came.
void HTTPRequest::parsePairs(std::string_view text, OrderedMap& into) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t amp = text.find('&', start);
    std::string_view part = text.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    size_t eq = part.find('=');
    std::string_view key = trim(part.substr(0, eq));
    if (!key.empty()) {
      if (eq == std::string_view::npos) {
        into.set(std::string(key), std::nullopt);
      } else {
        std::string_view rest = part.substr(eq + 1);
        into.set(std::string(key), std::string(rest.substr(0, rest.find('='))));
      }
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
}

HTTPRequest::Frame HTTPRequest::measure(std::string_view w, size_t maxLength) {
  Frame f;
  // Blank lines before a request are skipped, as clients may send them between requests.
  size_t lead = 0;
  while (lead < w.size() && (w[lead] == '\r' || w[lead] == '\n')) ++lead;
  size_t end = headEnd(w.substr(lead));
  if (end == std::string_view::npos) {
    f.state = Frame::State::Incomplete;
    return f;
  }
  // headEnd counted from lead; from here on end is an offset into w.
  end += lead;
  std::string_view head = w.substr(lead, end - lead);
  RequestLine rl;
  LineReader lines{head};
  if (!parseRequestLine(lines.next(), rl)) {
    f.state = Frame::State::Error;
    f.code = 400;
    return f;
  }
  size_t length = 0;
  bool expectContinue = false;
  while (!lines.atEnd()) {
    std::string_view line = lines.next();
    if (line.empty()) break;
    std::string_view name, value;
    if (!parseHeaderLine(line, name, value)) {
      f.state = Frame::State::Error;
      f.code = 400;
      return f;
    }
    if (iequals(name, "Content-Length")) {
      size_t n = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // The number must fill the whole value, so "12x", "-1" and a number too big for size_t all
      // give 400.
      if (ec != std::errc() || p != value.data() + value.size()) {
        f.state = Frame::State::Error;
        f.code = 400;
        return f;
      }
      length = n;
    } else if (iequals(name, "Transfer-Encoding") && !iequals(value, "identity")) {
      // The body is framed by Content-Length alone, so any other transfer encoding is refused.
      f.state = Frame::State::Error;
      f.code = 411;
      return f;
    } else if (iequals(name, "Expect") && iequals(value, "100-continue")) {
      expectContinue = true;
    }
  }
  // Written as a subtraction because end + length could wrap around; min keeps the difference from
  // going below zero. With maxLength 1000 and length 900, an end of 150 exceeds the remaining 100
  // and gives 413.
  if (length > maxLength || end > maxLength - std::min(maxLength, length)) {
    f.state = Frame::State::Error;
    f.code = 413;
    return f;
  }
  if (w.size() - end < length) {
    f.state = Frame::State::Incomplete;
    // Code 100 is set only while no body byte has arrived. Calling again with the same bytes
    // reports it again.
    if (expectContinue && w.size() == end) f.code = 100;
    return f;
  }
  f.state = Frame::State::Complete;
  // Counts the skipped blank lines too, so the next request starts at w[used].
  f.used = end + length;
  return f;
}

std::shared_ptr<HTTPRequest> HTTPRequest::read(std::string_view w) {
  size_t lead = 0;
  while (lead < w.size() && (w[lead] == '\r' || w[lead] == '\n')) ++lead;
  LineReader lines{w.substr(lead)};
  RequestLine rl;
  if (!parseRequestLine(lines.next(), rl)) throw Error(Value(std::make_shared<HTTPError>(400)));
  auto request = std::make_shared<HTTPRequest>(std::string(rl.target.substr(1)), std::string(rl.version));
  if (rl.method == "GET") {
    request->method = HTTPMethod::get();
  } else if (rl.method == "POST") {
    request->method = HTTPMethod::post();
  } else {
    request->method = HTTPMethod::custom(std::string(rl.method));
  }
  for (;;) {
    std::string_view line = lines.next();
    if (line.empty()) break;
    std::string_view name, value;
    if (!parseHeaderLine(line, name, value)) throw Error(Value(std::make_shared<HTTPError>(400)));
    request->headers.set(std::string(name), std::string(value));
  }
  // Without a Content-Length everything left in w becomes the body, so w should end where this
  // request ends.
  std::string_view rest = lines.text.substr(lines.pos);
  if (auto cl = request->header("Content-Length"); cl && *cl) {
    size_t n = 0;
    std::from_chars((*cl)->data(), (*cl)->data() + (*cl)->size(), n);
    rest = rest.substr(0, n);
  }
  request->body = std::string(rest);
  if (request->method.kind == HTTPMethod::Kind::post) parsePairs(request->body, request->posts);
  size_t q = request->url.find('?');
  if (q != std::string::npos) {
    // The pairs are copied out of url before resize cuts the query off. For the target "/a/b?x=1"
    // url ends as "a/b", ourl keeps "a/b?x=1" and params holds x with "1".
    parsePairs(std::string_view(request->url).substr(q + 1), request->params);
    request->url.resize(q);
  }
  return request;
}

}  // namespace brindle::web
