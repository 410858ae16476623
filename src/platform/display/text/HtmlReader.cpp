/*
 * Turns markup into plain text plus a list of format runs whose lengths add up to the text's
 * character count. read() walks the source once and hands tags to readTag(), which leads to open()
 * or close(), while plain stretches and decoded entities go to addText(). The tag handlers change
 * format_, the format given to whatever is appended next, and stack_ holds the format to return to
 * when a tag closes. Paragraph ends are only noted in pendingBreak_ and become a line break once
 * more content arrives. Text and runs both grow in append(), which keeps them in step.
 */
#include "platform/display/text/HtmlReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/display/text/TextFieldSupport.h"

namespace brindle::display {

using namespace textfield;

namespace {

// The cast matters: std::tolower is undefined for negative values, which bytes of multi-byte UTF-8
// characters have where char is signed.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts "#RRGGBB", "0xRRGGBB", bare digits and the three-digit short form, where each digit is
// doubled: "#F80" becomes "FF8800". Anything else gives nullopt, so the caller keeps its colour.
// The digit check comes before std::stoll, which would otherwise throw on bad input.
std::optional<int64_t> parseColor(std::string s) {
  if (!s.empty() && s[0] == '#') s.erase(0, 1);
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
  if (s.size() == 3) s = {s[0], s[0], s[1], s[1], s[2], s[2]};
  if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoll(s, nullptr, 16);
}

// Trailing characters are ignored, so "12px" gives 12. Text that starts with no number, and "inf"
// or "nan", gives nullopt; the rest is held within a million either way.
std::optional<double> parseNumber(const std::string& s) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || !std::isfinite(v)) return std::nullopt;
  return std::clamp(v, -1e6, 1e6);
}

// The character an entity (the text between "&" and ";") stands for; nullopt when unknown.
std::optional<uint32_t> entity(const std::string& name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "quot") return '"';
  if (name == "apos") return '\'';
  if (name == "nbsp") return 0xA0;
  if (name.size() > 1 && name[0] == '#') {
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string digits = name.substr(hex ? 2 : 1);
    // At most eight digits fit an unsigned long even where it has 32 bits, so std::stoul cannot
    // throw here.
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
            std::string::npos) {
      return std::nullopt;
    }
    unsigned long cp = std::stoul(digits, nullptr, hex ? 16 : 10);
    // Zero, surrogates and values past the last Unicode code point have no valid UTF-8 form and
    // become the replacement character U+FFFD.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return static_cast<uint32_t>(cp);
  }
  return std::nullopt;
}

}  // namespace

HtmlReader::HtmlReader(const TextFormat::Values& base, bool multiline, bool condenseWhite)
    : format_(base), multiline_(multiline), condense_(condenseWhite) {}

void HtmlReader::read(std::string_view html) {
  size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    // readTag() moves i past the tag when it succeeds. When it fails, i is unchanged and the "<"
    // falls through to the plain text below.
    if (c == '<' && readTag(html, i)) continue;
    if (c == '&') {
      size_t semi = html.find(';', i + 1);
      // The limit keeps a stray "&" from pairing with a semicolon far away: a name has at most 11
      // characters.
      if (semi != std::string_view::npos && semi - i <= 12) {
        if (auto cp = entity(std::string(html.substr(i + 1, semi - i - 1)))) {
          std::string s;
          appendUtf8(s, *cp);
          addText(s, false);
          i = semi + 1;
          continue;
        }
      }
    }
    // The first character is taken whatever it is, so a "<" or "&" that was not understood becomes
    // text and the loop still moves forward.
    size_t start = i++;
    while (i < html.size() && html[i] != '<' && html[i] != '&') ++i;
    addText(html.substr(start, i - start), true);
  }
}

// Reads the tag at `i`; false when the "<" starts no tag and stands for itself.
bool HtmlReader::readTag(std::string_view html, size_t& i) {
  if (html.substr(i, 4) == "<!--") {
    size_t end = html.find("-->", i + 4);
    // A comment that is not closed swallows the rest of the source.
    i = end == std::string_view::npos ? html.size() : end + 3;
    return true;
  }
  size_t p = i + 1;
  bool closing = p < html.size() && html[p] == '/';
  if (closing) ++p;
  size_t nameStart = p;
  while (p < html.size() && (std::isalnum(static_cast<unsigned char>(html[p])) || html[p] == '_'))
    ++p;
  if (p == nameStart) return false;
  std::string name = lower(std::string(html.substr(nameStart, p - nameStart)));
  Attributes attributes;
  // A ">" inside quotes does not end the tag, as in <a href="x>y">. If no ending ">" is found, the
  // whole tag is refused and i stays where it was.
  char quote = 0;
  size_t end = p;
  for (; end < html.size(); ++end) {
    char c = html[end];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (end >= html.size()) return false;
  parseAttributes(html.substr(p, end - p), attributes);
  i = end + 1;
  if (closing) {
    close(name);
  } else {
    open(name, attributes);
  }
  return true;
}

// Splits the part of a tag after its name into lowercased names and entity-decoded values. A name
// without "=" gets an empty value. Repeated names are all kept, and find() answers the first.
void HtmlReader::parseAttributes(std::string_view s, Attributes& out) {
  size_t i = 0;
  auto space = [&] {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  };
  while (true) {
    space();
    size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '=' &&
           s[i] != '/') {
      ++i;
    }
    if (i == start) {
      if (i < s.size()) {
        ++i;  // a stray "/" or "="
        continue;
      }
      return;
    }
    std::string name = lower(std::string(s.substr(start, i - start)));
    space();
    std::string value;
    if (i < s.size() && s[i] == '=') {
      ++i;
      space();
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        char q = s[i++];
        size_t close = s.find(q, i);
        if (close == std::string_view::npos) close = s.size();
        value = std::string(s.substr(i, close - i));
        i = close < s.size() ? close + 1 : close;
      } else {
        // An unquoted value runs to the next white space, so slashes in it, as in href=a/b, belong
        // to the value.
        size_t vs = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        value = std::string(s.substr(vs, i - vs));
      }
    }
    out.emplace_back(std::move(name), decodeEntities(value));
  }
}

std::string HtmlReader::decodeEntities(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      size_t semi = s.find(';', i + 1);
      if (semi != std::string::npos && semi - i <= 12) {
        if (auto cp = entity(s.substr(i + 1, semi - i - 1))) {
          appendUtf8(out, *cp);
          i = semi + 1;
          continue;
        }
      }
    }
    out += s[i++];
  }
  return out;
}

// The name must be given in lower case, as parseAttributes() stores it. The pointer refers into
// the list and is valid while that is unchanged.
const std::string* HtmlReader::find(const Attributes& a, const char* name) {
  for (const auto& [k, v] : a) {
    if (k == name) return &v;
  }
  return nullptr;
}

void HtmlReader::open(const std::string& name, const Attributes& a) {
  if (name == "br") {
    if (multiline_) {
      flushBreak();
      append("\n");
    }
    return;
  }
  bool paragraph = name == "p" || name == "li";
  if (paragraph) {
    // A paragraph starts on a new line unless the text is empty or already ends in a break. A
    // pending break counts in any case, so an empty paragraph keeps its line: "<p></p><p>a</p>"
    // gives "\na".
    if (multiline_ && (pendingBreak_ || (!text.empty() && text.back() != '\n'))) append("\n");
    pendingBreak_ = false;
  }
  static const char* kNesting[] = {"b", "strong", "i",  "em",   "u",         "font",
                                   "a", "p",      "li", "span", "textformat"};
  if (std::none_of(std::begin(kNesting), std::end(kNesting),
                   [&](const char* n) { return name == n; })) {
    return;  // a tag we do not format with: its text stays
  }
  // The format is saved before the tag changes it, so that close() can restore it. Tags that
  // returned above are not on the stack, and their closing tags do nothing.
  stack_.emplace_back(name, format_);
  TextFormat::Values& f = format_;
  if (name == "b" || name == "strong") f.bold = true;
  if (name == "i" || name == "em") f.italic = true;
  if (name == "u") f.underline = true;
  if (name == "li") f.bullet = true;
  if (name == "p") {
    if (auto v = find(a, "align")) {
      std::string align = lower(*v);
      if (align == "left" || align == "right" || align == "center" || align == "justify")
        f.align = align;
    }
  }
  if (name == "a") {
    if (auto v = find(a, "href")) f.url = *v;
    if (auto v = find(a, "target")) f.target = *v;
  }
  if (name == "font") {
    if (auto v = find(a, "face")) f.font = *v;
    if (auto v = find(a, "color")) f.color = parseColor(*v).value_or(f.color);
    if (auto v = find(a, "size")) {
      if (auto n = parseNumber(*v)) {
        // A leading sign makes the size relative to the current one: at size 12, "+2" gives 14,
        // "-2" gives 10 and "20" gives 20. The result is at least 1.
        bool relative = !v->empty() && ((*v)[0] == '+' || (*v)[0] == '-');
        f.size = std::max(1.0, relative ? f.size + *n : *n);
      }
    }
    if (auto v = find(a, "letterspacing"))
      f.letterSpacing = parseNumber(*v).value_or(f.letterSpacing);
    if (auto v = find(a, "kerning")) f.kerning = *v == "1" || lower(*v) == "true";
  }
  if (name == "textformat") {
    auto number = [&](const char* key, double& to) {
      if (auto v = find(a, key)) to = parseNumber(*v).value_or(to);
    };
    number("leftmargin", f.leftMargin);
    number("rightmargin", f.rightMargin);
    number("indent", f.indent);
    number("blockindent", f.blockIndent);
    number("leading", f.leading);
    if (auto v = find(a, "tabstops")) {
      f.tabStops.clear();
      size_t start = 0;
      // The loop also visits the piece after the last comma. Pieces that are not numbers are
      // skipped: "10,,30" gives 10 and 30.
      while (start <= v->size()) {
        size_t comma = v->find(',', start);
        if (comma == std::string::npos) comma = v->size();
        if (auto n = parseNumber(v->substr(start, comma - start))) f.tabStops.push_back(*n);
        start = comma + 1;
      }
    }
  }
}

// Closes the innermost open tag of this name and with it everything opened inside. In
// "<b><i>x</b>y</i>", "</b>" drops both entries, so y is plain and "</i>" finds nothing to close.
void HtmlReader::close(const std::string& name) {
  for (size_t k = stack_.size(); k-- > 0;) {
    if (stack_[k].first != name) continue;
    format_ = stack_[k].second;
    stack_.resize(k);
    if ((name == "p" || name == "li") && multiline_) pendingBreak_ = true;
    return;
  }
}

// Runs before new content, so a paragraph end with nothing after it leaves no trailing break.
void HtmlReader::flushBreak() {
  if (pendingBreak_ && !text.empty()) append("\n");
  pendingBreak_ = false;
}

void HtmlReader::addText(std::string_view raw, bool fromSource) {
  std::string s = sanitize(raw);
  // Characters written as entities are not condensed, so "&#32;" keeps its space even after
  // another one.
  if (condense_ && fromSource) {
    std::string c;
    for (char ch : s) {
      bool white = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
      if (!white) {
        c += ch;
        continue;
      }
      // White space is compared with what precedes it, across calls too: a run of it shrinks to
      // one space, and at the start of the text or after a break it vanishes.
      char last = !c.empty() ? c.back() : text.empty() ? '\n' : text.back();
      if (last != ' ' && last != '\n') c += ' ';
    }
    s = std::move(c);
  }
  if (s.empty()) return;
  flushBreak();
  append(s);
}

void HtmlReader::append(const std::string& s) {
  text += s;
  int n = charCount(s);
  // Equal neighbouring formats share one run. Lengths count characters, while text holds UTF-8
  // bytes.
  if (!runs.empty() && runs.back().second == format_) {
    runs.back().first += n;
  } else {
    runs.emplace_back(n, format_);
  }
}

}  // namespace brindle::display
