#include "platform/display/text/TextField.h"

#include <SDL.h>
#include <pango/pangocairo.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/ClassBuilder.h"
#include "core/Utf8Codec.h"
#include "platform/display/events/Event.h"
#include "platform/display/events/Events.h"
#include "platform/display/text/Font.h"
#include "platform/display/displaylist/Stage.h"
#include "platform/display/text/TextEnums.h"
#include "platform/display/events/TextEvent.h"

namespace brindle::display {

namespace {

// Text starts this far inside the box, on every side.
constexpr double kGutter = 2;
constexpr double kScale = PANGO_SCALE;

template <class T>
struct GObjectUnref {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Pixels in Pango units, kept where Pango's integers can hold them.
int units(double px) {
  if (!std::isfinite(px)) return 0;
  return static_cast<int>(std::clamp(px, -1e6, 1e6) * kScale);
}

[[noreturn]] void outOfBounds() {
  throw Error("The supplied index is out of bounds.");
}

[[noreturn]] void notAccepted(const char* parameter) {
  throw Error(std::string("Parameter ") + parameter + " must be one of the accepted values.");
}

// ---- UTF-8 ----

void appendUtf8(std::string& out, uint32_t cp) {
  Utf8Codec::append(out, cp);
}

// Well-formed UTF-8 without NUL, which the layout engine cannot take: each offending byte
// becomes U+FFFD.
std::string sanitize(std::string_view s) {
  return Utf8Codec::makeWellFormed(s, true);
}

std::vector<uint32_t> codePoints(std::string_view s) {
  return Utf8Codec::codePoints(s);
}

// The byte offset of each character, and the size at the end. Text here is well-formed (see
// sanitize), so each byte that is not a continuation byte starts a character.
void computeOffsets(std::string_view s, std::vector<int>& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (!Utf8Codec::isContinuation(static_cast<uint8_t>(s[i]))) out.push_back(static_cast<int>(i));
  }
  out.push_back(static_cast<int>(s.size()));
}

int charCount(std::string_view s) {
  return static_cast<int>(Utf8Codec::length(s));
}

bool isBreak(uint32_t cp) {
  return cp == '\n' || cp == '\r' || cp == 0x2029;
}

bool isWordChar(uint32_t cp) {
  return (cp < 0x80 && (std::isalnum(static_cast<int>(cp)) || cp == '_')) ||
         (cp >= 0x80 && cp != 0xA0 && cp != 0x2028 && cp != 0x2029 && !g_unichar_isspace(cp) &&
          !g_unichar_ispunct(cp));
}

// ---- Formats ----

PangoFontDescription* fontDescription(const TextFormat::Values& f) {
  PangoFontDescription* d = pango_font_description_new();
  std::string family = Font::familyFor(f.font);
  pango_font_description_set_family(d, family.empty() ? "serif" : family.c_str());
  double size = std::isfinite(f.size) ? std::clamp(f.size, 1.0, 4096.0) : 12.0;
  pango_font_description_set_absolute_size(d, size * kScale);
  pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return d;
}

void insertAttribute(PangoAttrList* list, PangoAttribute* a, int start, int end) {
  a->start_index = static_cast<guint>(start);
  a->end_index = static_cast<guint>(end);
  pango_attr_list_insert(list, a);
}

void addAttributes(PangoAttrList* list, const TextFormat::Values& f, int start, int end) {
  PangoFontDescription* d = fontDescription(f);
  insertAttribute(list, pango_attr_font_desc_new(d), start, end);
  pango_font_description_free(d);
  auto c = static_cast<uint32_t>(f.color);
  insertAttribute(
      list,
      pango_attr_foreground_new(guint16(((c >> 16) & 0xFF) * 257), guint16(((c >> 8) & 0xFF) * 257),
                                guint16((c & 0xFF) * 257)),
      start, end);
  if (f.underline)
    insertAttribute(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
  if (f.letterSpacing != 0 && std::isfinite(f.letterSpacing)) {
    insertAttribute(list, pango_attr_letter_spacing_new(units(f.letterSpacing)), start, end);
  }
  if (!f.kerning) insertAttribute(list, pango_attr_font_features_new("kern 0"), start, end);
}

void setColor(cairo_t* cr, int64_t color) {
  auto c = static_cast<uint32_t>(color);
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                       (c & 0xFF) / 255.0);
}

// ---- HTML ----

std::string escapeHtml(std::string_view s, bool attribute) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string number(double v) {
  return formatFloat(v);
}

std::string colorText(int64_t c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(c & 0xFFFFFF));
  return buf;
}

std::optional<int64_t> parseColor(std::string s) {
  if (!s.empty() && s[0] == '#') s.erase(0, 1);
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.erase(0, 2);
  if (s.size() == 3) s = {s[0], s[0], s[1], s[1], s[2], s[2]};
  if (s.size() != 6 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return std::nullopt;
  }
  return std::stoll(s, nullptr, 16);
}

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
    if (digits.empty() || digits.size() > 8 ||
        digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
            std::string::npos) {
      return std::nullopt;
    }
    unsigned long cp = std::stoul(digits, nullptr, hex ? 16 : 10);
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return static_cast<uint32_t>(cp);
  }
  return std::nullopt;
}

// Builds plain text and its format runs from the HTML subset of text fields.
class HtmlReader {
 public:
  HtmlReader(const TextFormat::Values& base, bool multiline, bool condenseWhite)
      : format_(base), multiline_(multiline), condense_(condenseWhite) {}

  void read(std::string_view html) {
    size_t i = 0;
    while (i < html.size()) {
      char c = html[i];
      if (c == '<' && readTag(html, i)) continue;
      if (c == '&') {
        size_t semi = html.find(';', i + 1);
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
      size_t start = i++;
      while (i < html.size() && html[i] != '<' && html[i] != '&') ++i;
      addText(html.substr(start, i - start), true);
    }
  }

  std::string text;
  std::vector<std::pair<int, TextFormat::Values>> runs;  // length, format

 private:
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  // Reads the tag at `i`; false when the "<" starts no tag and stands for itself.
  bool readTag(std::string_view html, size_t& i) {
    if (html.substr(i, 4) == "<!--") {
      size_t end = html.find("-->", i + 4);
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

  static void parseAttributes(std::string_view s, Attributes& out) {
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
          size_t vs = i;
          while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
          value = std::string(s.substr(vs, i - vs));
        }
      }
      out.emplace_back(std::move(name), decodeEntities(value));
    }
  }

  static std::string decodeEntities(const std::string& s) {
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

  static const std::string* find(const Attributes& a, const char* name) {
    for (const auto& [k, v] : a) {
      if (k == name) return &v;
    }
    return nullptr;
  }

  void open(const std::string& name, const Attributes& a) {
    if (name == "br") {
      if (multiline_) {
        flushBreak();
        append("\n");
      }
      return;
    }
    bool paragraph = name == "p" || name == "li";
    if (paragraph) {
      if (multiline_ && (pendingBreak_ || (!text.empty() && text.back() != '\n'))) append("\n");
      pendingBreak_ = false;
    }
    static const char* kNesting[] = {"b", "strong", "i",  "em",   "u",         "font",
                                     "a", "p",      "li", "span", "textformat"};
    if (std::none_of(std::begin(kNesting), std::end(kNesting),
                     [&](const char* n) { return name == n; })) {
      return;  // a tag we do not format with: its text stays
    }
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
        while (start <= v->size()) {
          size_t comma = v->find(',', start);
          if (comma == std::string::npos) comma = v->size();
          if (auto n = parseNumber(v->substr(start, comma - start))) f.tabStops.push_back(*n);
          start = comma + 1;
        }
      }
    }
  }

  void close(const std::string& name) {
    for (size_t k = stack_.size(); k-- > 0;) {
      if (stack_[k].first != name) continue;
      format_ = stack_[k].second;
      stack_.resize(k);
      if ((name == "p" || name == "li") && multiline_) pendingBreak_ = true;
      return;
    }
  }

  void flushBreak() {
    if (pendingBreak_ && !text.empty()) append("\n");
    pendingBreak_ = false;
  }

  void addText(std::string_view raw, bool fromSource) {
    std::string s = sanitize(raw);
    if (condense_ && fromSource) {
      std::string c;
      for (char ch : s) {
        bool white = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
        if (!white) {
          c += ch;
          continue;
        }
        char last = !c.empty() ? c.back() : text.empty() ? '\n' : text.back();
        if (last != ' ' && last != '\n') c += ' ';
      }
      s = std::move(c);
    }
    if (s.empty()) return;
    flushBreak();
    append(s);
  }

  void append(const std::string& s) {
    text += s;
    int n = charCount(s);
    if (!runs.empty() && runs.back().second == format_) {
      runs.back().first += n;
    } else {
      runs.emplace_back(n, format_);
    }
  }

  TextFormat::Values format_;
  bool multiline_, condense_;
  bool pendingBreak_ = false;
  std::vector<std::pair<std::string, TextFormat::Values>> stack_;
};

// The FONT, A, B, I and U tags of a run of one format, and their closing tags.
std::pair<std::string, std::string> htmlTags(const TextFormat::Values& f) {
  std::string open = "<FONT FACE=\"" + escapeHtml(f.font, true) + "\" SIZE=\"" + number(f.size) +
                     "\" COLOR=\"" + colorText(f.color) + "\" LETTERSPACING=\"" +
                     number(f.letterSpacing) + "\" KERNING=\"" + (f.kerning ? "1" : "0") + "\">";
  std::string close = "</FONT>";
  if (!f.url.empty()) {
    open += "<A HREF=\"" + escapeHtml(f.url, true) + "\" TARGET=\"" + escapeHtml(f.target, true) +
            "\">";
    close = "</A>" + close;
  }
  for (auto [on, tag] : {std::pair{f.bold, "B"}, {f.italic, "I"}, {f.underline, "U"}}) {
    if (!on) continue;
    open += std::string("<") + tag + ">";
    close = std::string("</") + tag + ">" + close;
  }
  return {open, close};
}

}  // namespace

// ---- Layout ----

struct TextField::Block {
  GPtr<PangoLayout> layout;
  GPtr<PangoLayout> bullet;  // the bullet of bulleted paragraphs
  int first = 0;             // first character
  int chars = 0;             // characters in the layout's text
  int breakChars = 0;        // characters of the line break that ends the block
  int byteStart = 0;
  int firstLine = 0, lineCount = 0;
  double x = 0, y = 0;  // the layout's origin in text space
  double inset = 0;     // margins and indents on the left, for the text's width
  double rightMargin = 0, indent = 0, bulletWidth = 0;
  bool wrapped = false;
  std::string align;
};

struct TextField::Line {
  int block = 0, pangoLine = 0;
  int first = 0, count = 0;  // characters, the line break included
  double x = 0;              // left edge in text space
  double pangoX = 0;         // left edge in the layout's own space
  double top = 0, height = 0, ascent = 0, width = 0;
  bool paragraphStart = false;
};

struct TextField::Layout {
  GPtr<PangoContext> context;
  uint64_t generation = 0;
  std::string contextKey;
  std::string display;       // the text as laid out: "*" for each character of a password
  std::vector<int> offsets;  // byte offset of each character in `display`
  std::vector<Block> blocks;
  std::vector<Line> lines;
  double textWidth = 0, textHeight = 0;
  int maxScrollV = 1;

  double shift(const Line& l) const { return l.x - l.pangoX; }
  PangoLayoutLine* pangoLine(const Line& l) const {
    return pango_layout_get_line_readonly(blocks[l.block].layout.get(), l.pangoLine);
  }
  int charOfByte(int byte) const {
    return static_cast<int>(std::lower_bound(offsets.begin(), offsets.end(), byte) -
                            offsets.begin());
  }
};

const ClassInfo& TextField::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<TextField>("brindle.text.TextField")
          .base<InteractiveObject>()
          .constructor<>()
          .property("text", &TextField::text, &TextField::setText)
          .property("htmlText", &TextField::htmlText, &TextField::setHtmlText)
          .property("length", &TextField::length)
          .property("defaultTextFormat", &TextField::defaultTextFormat,
                    &TextField::setDefaultTextFormat)
          .property("textColor", &TextField::textColor, &TextField::setTextColor)
          .property("multiline", &TextField::multiline, &TextField::setMultiline)
          .property("wordWrap", &TextField::wordWrap, &TextField::setWordWrap)
          .property("autoSize", &TextField::autoSize, &TextField::setAutoSize)
          .field("condenseWhite", &TextField::condenseWhite)
          .property("width", &TextField::width, &TextField::setWidth)
          .property("height", &TextField::height, &TextField::setHeight)
          .property("textWidth", &TextField::textWidth)
          .property("textHeight", &TextField::textHeight)
          .property("numLines", &TextField::numLines)
          .property("selectable", &TextField::selectable, &TextField::setSelectable)
          .property("border", &TextField::border, &TextField::setBorder)
          .property("borderColor", &TextField::borderColor, &TextField::setBorderColor)
          .property("background", &TextField::background, &TextField::setBackground)
          .property("backgroundColor", &TextField::backgroundColor, &TextField::setBackgroundColor)
          .property("displayAsPassword", &TextField::displayAsPassword,
                    &TextField::setDisplayAsPassword)
          .field("embedFonts", &TextField::embedFonts)
          .property("antiAliasType", &TextField::antiAliasType, &TextField::setAntiAliasType)
          .property("gridFitType", &TextField::gridFitType, &TextField::setGridFitType)
          .property("alwaysShowSelection", &TextField::alwaysShowSelection,
                    &TextField::setAlwaysShowSelection)
          .property("type", &TextField::type, &TextField::setType)
          .field("maxChars", &TextField::maxChars)
          .property("restrict", &TextField::restrict, &TextField::setRestrict)
          .property("scrollV", &TextField::scrollV, &TextField::setScrollV)
          .property("maxScrollV", &TextField::maxScrollV)
          .property("bottomScrollV", &TextField::bottomScrollV)
          .property("scrollH", &TextField::scrollH, &TextField::setScrollH)
          .property("maxScrollH", &TextField::maxScrollH)
          .property("selectionBeginIndex", &TextField::selectionBeginIndex)
          .property("selectionEndIndex", &TextField::selectionEndIndex)
          .property("caretIndex", &TextField::caretIndex)
          .method("appendText", &TextField::appendText)
          .method("replaceText", &TextField::replaceText)
          .method("replaceSelectedText", &TextField::replaceSelectedText)
          .method("setTextFormat",
                  [](TextField& t, Args a) {
                    t.setTextFormat(arg<TextFormatPtr>(a, 0),
                                    arg<std::optional<int>>(a, 1).value_or(-1),
                                    arg<std::optional<int>>(a, 2).value_or(-1));
                  })
          .method("getTextFormat",
                  [](TextField& t, Args a) {
                    return t.getTextFormat(arg<std::optional<int>>(a, 0).value_or(-1),
                                           arg<std::optional<int>>(a, 1).value_or(-1));
                  })
          .method("setSelection", &TextField::setSelection)
          .method("getLineText", &TextField::getLineText)
          .method("getLineLength", &TextField::getLineLength)
          .method("getLineOffset", &TextField::getLineOffset)
          .method("getLineIndexOfChar", &TextField::getLineIndexOfChar)
          .method("getCharBoundaries", &TextField::getCharBoundaries)
          .method("getCharIndexAtPoint", &TextField::getCharIndexAtPoint)
          .method("getLineIndexAtPoint", &TextField::getLineIndexAtPoint)
          .method("getFirstCharInParagraph", &TextField::getFirstCharInParagraph)
          .method("getParagraphLength", &TextField::getParagraphLength)
          .build();
  return info;
}

TextField::TextField() : layout_(std::make_unique<Layout>()) {}
TextField::~TextField() = default;

// ---- Text ----

void TextField::setText(const std::string& value) {
  std::string s = sanitize(value);
  int n = charCount(s);
  std::vector<Run> runs;
  if (n > 0) runs.push_back({0, n, defaultFormat_});
  resetText(std::move(s), std::move(runs));
}

void TextField::setHtmlText(const std::string& html) {
  HtmlReader reader(defaultFormat_, multiline_, condenseWhite);
  reader.read(html);
  std::vector<Run> runs;
  int at = 0;
  for (auto& [count, values] : reader.runs) {
    runs.push_back({at, at + count, std::move(values)});
    at += count;
  }
  resetText(std::move(reader.text), std::move(runs));
}

std::string TextField::htmlText() const {
  std::string out;
  int n = length();
  for (int p = 0;;) {
    int end = paragraphEnd(p);
    int textEnd = paragraphTextEnd(p, end);
    const TextFormat::Values& pf = p < n ? formatAt(p) : n > 0 ? formatAt(n - 1) : defaultFormat_;
    bool textFormat = pf.leftMargin != 0 || pf.rightMargin != 0 || pf.indent != 0 ||
                      pf.blockIndent != 0 || pf.leading != 0 || !pf.tabStops.empty();
    if (textFormat) {
      std::string tabs;
      for (double t : pf.tabStops) tabs += (tabs.empty() ? "" : ",") + number(t);
      out += "<TEXTFORMAT LEFTMARGIN=\"" + number(pf.leftMargin) + "\" RIGHTMARGIN=\"" +
             number(pf.rightMargin) + "\" INDENT=\"" + number(pf.indent) + "\" BLOCKINDENT=\"" +
             number(pf.blockIndent) + "\" LEADING=\"" + number(pf.leading) + "\" TABSTOPS=\"" +
             tabs + "\">";
    }
    out += pf.bullet ? "<LI>" : "<P ALIGN=\"" + upper(pf.align) + "\">";
    if (textEnd == p) {
      auto [open, close] = htmlTags(pf);
      out += open + close;
    }
    for (int i = p; i < textEnd;) {
      const TextFormat::Values& f = formatAt(i);
      int j = i + 1;
      while (j < textEnd && formatAt(j) == f) ++j;
      auto [open, close] = htmlTags(f);
      out += open +
             escapeHtml(std::string_view(text_).substr(offsets_[i], offsets_[j] - offsets_[i]),
                        false) +
             close;
      i = j;
    }
    out += pf.bullet ? "</LI>" : "</P>";
    if (textFormat) out += "</TEXTFORMAT>";
    if (end == textEnd) break;  // the last paragraph has no line break
    p = end;
  }
  return out;
}

void TextField::appendText(const std::string& value) {
  int n = length();
  replaceRange(n, n, sanitize(value), insertionFormat(n));
}

void TextField::replaceText(int beginIndex, int endIndex, const std::string& newText) {
  if (beginIndex < 0 || endIndex < beginIndex || endIndex > length()) outOfBounds();
  TextFormat::Values f = beginIndex < endIndex ? formatAt(beginIndex) : insertionFormat(beginIndex);
  replaceRange(beginIndex, endIndex, sanitize(newText), f);
}

void TextField::replaceSelectedText(const std::string& value) {
  int b = selectionBeginIndex(), e = selectionEndIndex();
  std::string s = sanitize(value);
  int added = charCount(s);
  replaceRange(b, e, s, defaultFormat_);
  caret_ = anchor_ = b + added;
}

void TextField::replaceRange(int begin, int end, const std::string& s,
                             const TextFormat::Values& format) {
  int added = charCount(s);
  int delta = added - (end - begin);
  text_.replace(offsets_[begin], offsets_[end] - offsets_[begin], s);
  computeOffsets(text_, offsets_);
  std::vector<Run> runs;
  for (const Run& r : runs_) {
    if (r.begin < begin) runs.push_back({r.begin, std::min(r.end, begin), r.values});
  }
  if (added > 0) runs.push_back({begin, begin + added, format});
  for (const Run& r : runs_) {
    if (r.end > end) runs.push_back({std::max(r.begin, end) + delta, r.end + delta, r.values});
  }
  runs_ = std::move(runs);
  normalizeRuns();
  for (int* p : {&caret_, &anchor_}) {
    if (*p >= end) {
      *p += delta;
    } else if (*p > begin) {
      *p = begin + added;
    }
  }
  changed();
}

void TextField::resetText(std::string sanitized, std::vector<Run> runs) {
  text_ = std::move(sanitized);
  computeOffsets(text_, offsets_);
  runs_ = std::move(runs);
  normalizeRuns();
  int n = length();
  caret_ = std::min(caret_, n);
  anchor_ = std::min(anchor_, n);
  changed();
}

void TextField::changed() {
  dirty_ = true;
  invalidate();
  // A box that auto-sizes around its centre or right edge moves: lay out now, so that its
  // position is right for whoever reads it next.
  if (!wordWrap_ &&
      (autoSize_ == TextFieldAutoSize::CENTER || autoSize_ == TextFieldAutoSize::RIGHT)) {
    ensureLayout();
  }
}

// ---- Formats ----

const TextFormat::Values& TextField::formatAt(int index) const {
  if (runs_.empty()) return defaultFormat_;
  auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                             [](int i, const Run& r) { return i < r.end; });
  if (it == runs_.end()) return runs_.back().values;
  return it->values;
}

const TextFormat::Values& TextField::insertionFormat(int at) const {
  if (runs_.empty()) return defaultFormat_;
  return formatAt(at > 0 ? at - 1 : 0);
}

void TextField::normalizeRuns() {
  std::vector<Run> out;
  for (Run& r : runs_) {
    if (r.end <= r.begin) continue;
    if (!out.empty() && out.back().values == r.values && out.back().end == r.begin) {
      out.back().end = r.end;
    } else {
      out.push_back(std::move(r));
    }
  }
  runs_ = std::move(out);
}

void TextField::applyFormat(int begin, int end, const TextFormat& format) {
  if (begin >= end) return;
  std::vector<Run> out;
  for (const Run& r : runs_) {
    int cuts[] = {r.begin, std::clamp(begin, r.begin, r.end), std::clamp(end, r.begin, r.end),
                  r.end};
    for (int k = 0; k < 3; ++k) {
      if (cuts[k] >= cuts[k + 1]) continue;
      Run piece{cuts[k], cuts[k + 1], r.values};
      if (k == 1) format.applyTo(piece.values);
      out.push_back(std::move(piece));
    }
  }
  runs_ = std::move(out);
  normalizeRuns();
}

TextFormatPtr TextField::defaultTextFormat() const {
  return std::make_shared<TextFormat>(defaultFormat_);
}

void TextField::setDefaultTextFormat(const TextFormatPtr& format) {
  if (!format) throw Error("Parameter format must be non-null.");
  format->applyTo(defaultFormat_);
  changed();  // an empty field's line follows the default format
}

void TextField::setTextFormat(const TextFormatPtr& format, int beginIndex, int endIndex) {
  if (!format) throw Error("Parameter format must be non-null.");
  int n = length();
  int b = beginIndex, e = endIndex;
  if (b < 0 && e < 0) {
    b = 0, e = n;
  } else if (e < 0) {
    e = b + 1;
  }
  if (b < 0 || e < b || e > n) outOfBounds();
  if (b == e) return;
  applyFormat(b, e, format->characterPart());
  if (format->setsParagraph())
    applyFormat(paragraphStart(b), paragraphEnd(e - 1), format->paragraphPart());
  changed();
}

TextFormatPtr TextField::getTextFormat(int beginIndex, int endIndex) const {
  int n = length();
  int b = beginIndex, e = endIndex;
  if (b < 0 && e < 0) {
    b = 0, e = n;
  } else if (e < 0) {
    e = b + 1;
  }
  if (b < 0 || e < b || e > n) outOfBounds();
  if (b == e) return std::make_shared<TextFormat>(insertionFormat(b));
  auto f = std::make_shared<TextFormat>(formatAt(b));
  for (const Run& r : runs_) {
    if (r.end > b && r.begin < e) f->keepCommon(r.values);
  }
  return f;
}

int64_t TextField::textColor() const {
  return runs_.empty() ? defaultFormat_.color : runs_[0].values.color;
}

void TextField::setTextColor(int64_t color) {
  defaultFormat_.color = color;
  for (Run& r : runs_) r.values.color = color;
  normalizeRuns();
  changed();
}

// ---- Settings ----

void TextField::setWordWrap(bool v) {
  if (wordWrap_ == v) return;
  wordWrap_ = v;
  changed();
}

void TextField::setAutoSize(const std::string& v) {
  if (v != TextFieldAutoSize::NONE && v != TextFieldAutoSize::LEFT &&
      v != TextFieldAutoSize::CENTER && v != TextFieldAutoSize::RIGHT) {
    notAccepted("autoSize");
  }
  if (autoSize_ == v) return;
  autoSize_ = v;
  changed();
}

double TextField::width() const {
  ensureLayout();
  return width_ * std::abs(scaleX());
}

double TextField::height() const {
  ensureLayout();
  return height_ * std::abs(scaleY());
}

void TextField::setWidth(double v) {
  if (!std::isfinite(v)) return;
  double s = std::abs(scaleX());
  v = std::clamp(s > 0 ? v / s : v, 0.0, 1e6);
  if (v == width_ && !dirty_) return;
  width_ = v;
  changed();
}

void TextField::setHeight(double v) {
  if (!std::isfinite(v)) return;
  double s = std::abs(scaleY());
  v = std::clamp(s > 0 ? v / s : v, 0.0, 1e6);
  if (v == height_ && !dirty_) return;
  height_ = v;
  changed();
}

double TextField::textWidth() const {
  ensureLayout();
  return layout_->textWidth;
}

double TextField::textHeight() const {
  ensureLayout();
  return layout_->textHeight;
}

int TextField::numLines() const {
  ensureLayout();
  return static_cast<int>(layout_->lines.size());
}

void TextField::setSelectable(bool v) {
  selectable_ = v;
  invalidate();
}

void TextField::setBorder(bool v) {
  border_ = v;
  invalidate();
}

void TextField::setBorderColor(int64_t v) {
  borderColor_ = v & 0xFFFFFF;
  invalidate();
}

void TextField::setBackground(bool v) {
  background_ = v;
  invalidate();
}

void TextField::setBackgroundColor(int64_t v) {
  backgroundColor_ = v & 0xFFFFFF;
  invalidate();
}

void TextField::setDisplayAsPassword(bool v) {
  if (displayAsPassword_ == v) return;
  displayAsPassword_ = v;
  changed();
}

void TextField::setAntiAliasType(const std::string& v) {
  if (v != AntiAliasType::NORMAL && v != AntiAliasType::ADVANCED) notAccepted("antiAliasType");
  antiAliasType_ = v;
  changed();
}

void TextField::setGridFitType(const std::string& v) {
  if (v != GridFitType::NONE && v != GridFitType::PIXEL && v != GridFitType::SUBPIXEL) {
    notAccepted("gridFitType");
  }
  gridFitType_ = v;
  changed();
}

void TextField::setAlwaysShowSelection(bool v) {
  alwaysShowSelection_ = v;
  invalidate();
}

void TextField::setType(const std::string& v) {
  if (v != TextFieldType::DYNAMIC && v != TextFieldType::INPUT) notAccepted("type");
  type_ = v;
  invalidate();
}

void TextField::setRestrict(std::optional<std::string> v) {
  restrict_ = v ? std::optional<std::string>(sanitize(*v)) : std::nullopt;
}

// Flash's restrict syntax: a list of characters and ranges ("a-z"); "^" switches between
// allowing and excluding the characters that follow, and a leading "^" starts from allowing
// everything; a backslash takes the next character literally. The last rule that names a character
// decides: +1 when it allows it, -1 when it excludes it, 0 when no rule names it.
int TextField::restrictionOf(uint32_t c) const {
  std::vector<uint32_t> r = codePoints(*restrict_);
  int verdict = 0;
  bool including = true;
  for (size_t i = 0; i < r.size(); ++i) {
    uint32_t lo = r[i];
    if (lo == '^') {
      including = !including;
      continue;
    }
    if (lo == '\\' && i + 1 < r.size()) lo = r[++i];
    uint32_t hi = lo;
    if (i + 2 < r.size() && r[i + 1] == '-') {
      hi = r[i + 2];
      if (hi == '\\' && i + 3 < r.size()) {
        hi = r[i + 3];
        ++i;
      }
      i += 2;
    }
    if (c >= lo && c <= hi) verdict = including ? 1 : -1;
  }
  return verdict;
}

// What typing `c` enters: `c`, the same letter in the other case when only that is named as
// allowed (a field restricted to "A-Z" takes "a" as "A"), or nothing (0).
uint32_t TextField::restricted(uint32_t c) const {
  if (!restrict_) return c;
  int verdict = restrictionOf(c);
  bool startsAllowed = !restrict_->empty() && (*restrict_)[0] == '^';
  if (verdict > 0 || (verdict == 0 && startsAllowed)) return c;
  uint32_t other = g_unichar_isupper(c) ? g_unichar_tolower(c) : g_unichar_toupper(c);
  return other != c && restrictionOf(other) > 0 ? other : 0;
}

// ---- Input ----

bool TextField::focused() const {
  auto s = stage();
  return s && s->focus.object().get() == this;
}

void TextField::handleTextInput(const std::string& utf8) {
  if (type_ != TextFieldType::INPUT || utf8.empty()) return;
  int oldV = scrollV();
  double oldH = scrollH_;
  afterUserEdit(offerText(utf8), oldV, oldH);
}

bool TextField::offerText(const std::string& utf8) {
  if (utf8.empty()) return false;
  // Listeners may refuse what was typed or pasted, before any of it is inserted.
  auto event = std::make_shared<TextEvent>("textInput", true, true, sanitize(utf8));
  dispatchEvent(event);
  return !event->isDefaultPrevented() && typeText(utf8);
}

bool TextField::typeText(std::string inserted) {
  std::string filtered;
  std::vector<uint32_t> cps = codePoints(sanitize(inserted));
  for (size_t i = 0; i < cps.size(); ++i) {
    uint32_t c = cps[i];
    if (c == '\r' || c == '\n' || c == 0x2029) {
      if (c == '\r' && i + 1 < cps.size() && cps[i + 1] == '\n') ++i;
      if (multiline_) filtered += '\n';  // a single-line field drops line breaks
      continue;
    }
    if (c < 0x20 && c != '\t') continue;
    c = restricted(c);
    if (c != 0) appendUtf8(filtered, c);
  }
  int b = selectionBeginIndex(), e = selectionEndIndex();
  if (maxChars > 0) {
    int room = std::max(0, maxChars - (length() - (e - b)));
    std::vector<uint32_t> keep = codePoints(filtered);
    if (static_cast<int>(keep.size()) > room) {
      filtered.clear();
      for (int i = 0; i < room; ++i) appendUtf8(filtered, keep[i]);
    }
  }
  if (filtered.empty()) return false;
  replaceRange(b, e, filtered, insertionFormat(b));
  caret_ = anchor_ = b + charCount(filtered);
  return true;
}

bool TextField::deleteRange(int begin, int end) {
  begin = std::clamp(begin, 0, length());
  end = std::clamp(end, begin, length());
  if (begin == end) return false;
  replaceRange(begin, end, "", insertionFormat(begin));
  caret_ = anchor_ = begin;
  return true;
}

void TextField::afterUserEdit(bool textChanged, int oldScrollV, double oldScrollH) {
  followCaret_ = true;
  invalidate();
  ensureLayout();
  if (textChanged) dispatchEvent(std::make_shared<Event>("change", true, false));
  if (scrollV_ != oldScrollV || scrollH_ != oldScrollH)
    dispatchEvent(std::make_shared<Event>("scroll"));
}

int TextField::wordBoundary(int from, int direction) const {
  std::vector<uint32_t> cps = codePoints(text_);
  int n = static_cast<int>(cps.size());
  int i = from;
  if (direction < 0) {
    while (i > 0 && !isWordChar(cps[i - 1])) --i;
    while (i > 0 && isWordChar(cps[i - 1])) --i;
  } else {
    while (i < n && !isWordChar(cps[i])) ++i;
    while (i < n && isWordChar(cps[i])) ++i;
  }
  return i;
}

void TextField::moveCaret(int to, bool extend) {
  caret_ = std::clamp(to, 0, length());
  if (!extend) anchor_ = caret_;
  followCaret_ = true;
  invalidate();
}

void TextField::handleKeyDown(int keyCode, bool shift, bool ctrl) {
  bool editable = type_ == TextFieldType::INPUT;
  if (!editable && !selectable_) return;
  int oldV = scrollV();
  double oldH = scrollH_;
  int b = selectionBeginIndex(), e = selectionEndIndex(), n = length();
  bool edited = false;
  auto clipboard = [](const std::string* put) -> std::string {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return {};
    if (put) {
      SDL_SetClipboardText(put->c_str());
      return {};
    }
    char* t = SDL_GetClipboardText();
    std::string s = t ? t : "";
    SDL_free(t);
    return s;
  };
  auto selected = [&] { return text_.substr(offsets_[b], offsets_[e] - offsets_[b]); };
  switch (keyCode) {
    case 8:  // backspace
      if (!editable) return;
      edited = b < e ? deleteRange(b, e)
                     : deleteRange(ctrl ? wordBoundary(caret_, -1) : caret_ - 1, caret_);
      break;
    case 46:  // delete
      if (!editable) return;
      edited = b < e ? deleteRange(b, e)
                     : deleteRange(caret_, ctrl ? wordBoundary(caret_, 1) : caret_ + 1);
      break;
    case 37:  // left
      if (b < e && !shift) {
        moveCaret(b, false);
      } else {
        moveCaret(ctrl ? wordBoundary(caret_, -1) : caret_ - 1, shift);
      }
      break;
    case 39:  // right
      if (b < e && !shift) {
        moveCaret(e, false);
      } else {
        moveCaret(ctrl ? wordBoundary(caret_, 1) : caret_ + 1, shift);
      }
      break;
    case 36:    // home
    case 35:    // end
    case 38:    // up
    case 40: {  // down
      ensureLayout();
      const Layout& L = *layout_;
      int line = lineOfChar(caret_);
      if (ctrl && (keyCode == 36 || keyCode == 35)) {
        moveCaret(keyCode == 36 ? 0 : n, shift);
        break;
      }
      if (keyCode == 36 || keyCode == 35) {
        const Line& l = L.lines[line];
        int end = l.first + l.count;
        if (end > l.first && isBreakChar(end - 1)) end = paragraphTextEnd(l.first, end);
        moveCaret(keyCode == 36 ? l.first : end, shift);
        break;
      }
      int target = line + (keyCode == 38 ? -1 : 1);
      if (target < 0 || target >= static_cast<int>(L.lines.size())) {
        moveCaret(keyCode == 38 ? 0 : n, shift);
        break;
      }
      double x = caretX(caret_, line);
      const Line& t = L.lines[target];
      int index = 0, trailing = 0;
      pango_layout_line_x_to_index(L.pangoLine(t), units(x - t.x), &index, &trailing);
      int c = L.charOfByte(L.blocks[t.block].byteStart + index) + trailing;
      int lineEnd = t.first + t.count;
      if (target + 1 < static_cast<int>(L.lines.size())) lineEnd = std::max(t.first, lineEnd - 1);
      moveCaret(std::clamp(c, t.first, lineEnd), shift);
      break;
    }
    case 13:  // enter
      if (!editable || !multiline_) return;
      edited = typeText("\n");
      break;
    case 65:  // A
      if (!ctrl) return;
      anchor_ = 0;
      caret_ = n;
      invalidate();
      break;
    case 67:  // C
    case 88:  // X
      if (!ctrl || b == e || displayAsPassword_) return;
      {
        std::string s = selected();
        clipboard(&s);
      }
      if (keyCode == 88 && editable) edited = deleteRange(b, e);
      break;
    case 86:  // V
      if (!ctrl || !editable) return;
      edited = offerText(clipboard(nullptr));
      break;
    default:
      return;
  }
  afterUserEdit(edited, oldV, oldH);
}

// ---- Scrolling and selection ----

int TextField::scrollV() const {
  ensureLayout();
  return scrollV_;
}

void TextField::setScrollV(int line) {
  ensureLayout();
  int v = std::clamp(line, 1, layout_->maxScrollV);
  if (v == scrollV_) return;
  scrollV_ = v;
  invalidate();
  dispatchEvent(std::make_shared<Event>("scroll"));
}

int TextField::maxScrollV() const {
  ensureLayout();
  return layout_->maxScrollV;
}

int TextField::bottomScrollV() const {
  ensureLayout();
  const auto& lines = layout_->lines;
  double top = lines[scrollV_ - 1].top, visible = height_ - 2 * kGutter;
  int bottom = scrollV_;
  for (int i = scrollV_; i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].top + lines[i].height - top > visible + 0.01) break;
    bottom = i + 1;
  }
  return bottom;
}

double TextField::scrollH() const {
  ensureLayout();
  return scrollH_;
}

void TextField::setScrollH(double px) {
  ensureLayout();
  double v = std::isfinite(px) ? std::clamp(px, 0.0, maxScrollH()) : 0.0;
  if (v == scrollH_) return;
  scrollH_ = v;
  invalidate();
  dispatchEvent(std::make_shared<Event>("scroll"));
}

double TextField::maxScrollH() const {
  ensureLayout();
  if (wordWrap_) return 0;
  return std::max(0.0, std::ceil(layout_->textWidth - (width_ - 2 * kGutter)));
}

void TextField::setSelection(int beginIndex, int endIndex) {
  int n = length();
  anchor_ = std::clamp(beginIndex, 0, n);
  caret_ = std::clamp(endIndex, 0, n);
  invalidate();
}

// ---- Lines and characters ----

bool TextField::isBreakChar(int i) const {
  auto c = static_cast<uint8_t>(text_[offsets_[i]]);
  return c == '\n' || c == '\r' ||
         (c == 0xE2 && text_.compare(offsets_[i], 3, "\xE2\x80\xA9") == 0);
}

int TextField::paragraphStart(int index) const {
  int i = std::clamp(index, 0, length());
  while (i > 0 && !isBreakChar(i - 1)) --i;
  return i;
}

int TextField::paragraphEnd(int index) const {
  int n = length();
  for (int i = std::clamp(index, 0, n); i < n; ++i) {
    if (!isBreakChar(i)) continue;
    return text_[offsets_[i]] == '\r' && i + 1 < n && text_[offsets_[i + 1]] == '\n' ? i + 2
                                                                                     : i + 1;
  }
  return n;
}

int TextField::paragraphTextEnd(int start, int end) const {
  if (end == start || !isBreakChar(end - 1)) return end;
  int t = end - 1;
  if (text_[offsets_[t]] == '\n' && t > start && text_[offsets_[t - 1]] == '\r') --t;
  return t;
}

int TextField::lineOfChar(int charIndex) const {
  const auto& lines = layout_->lines;
  auto it = std::upper_bound(lines.begin(), lines.end(), charIndex,
                             [](int i, const Line& l) { return i < l.first; });
  return std::max(0, static_cast<int>(it - lines.begin()) - 1);
}

double TextField::caretX(int charIndex, int line) const {
  const Layout& L = *layout_;
  const Line& l = L.lines[line];
  const Block& b = L.blocks[l.block];
  int byte = L.offsets[std::min(charIndex, b.first + b.chars)] - b.byteStart;
  PangoRectangle strong;
  pango_layout_get_cursor_pos(b.layout.get(), byte, &strong, nullptr);
  return strong.x / kScale + L.shift(l);
}

std::string TextField::getLineText(int lineIndex) const {
  ensureLayout();
  if (lineIndex < 0 || lineIndex >= numLines()) outOfBounds();
  const Line& l = layout_->lines[lineIndex];
  return text_.substr(offsets_[l.first], offsets_[l.first + l.count] - offsets_[l.first]);
}

int TextField::getLineLength(int lineIndex) const {
  ensureLayout();
  if (lineIndex < 0 || lineIndex >= numLines()) outOfBounds();
  return layout_->lines[lineIndex].count;
}

int TextField::getLineOffset(int lineIndex) const {
  ensureLayout();
  if (lineIndex < 0 || lineIndex >= numLines()) outOfBounds();
  return layout_->lines[lineIndex].first;
}

int TextField::getLineIndexOfChar(int charIndex) const {
  if (charIndex < 0 || charIndex >= length()) return -1;
  ensureLayout();
  return lineOfChar(charIndex);
}

RectanglePtr TextField::getCharBoundaries(int charIndex) const {
  if (charIndex < 0 || charIndex >= length()) return nullptr;
  ensureLayout();
  const Layout& L = *layout_;
  const Line& l = L.lines[lineOfChar(charIndex)];
  const Block& b = L.blocks[l.block];
  double left, right;
  if (charIndex >= b.first + b.chars) {
    left = right = l.x + l.width;  // the line break after the block: nothing to see
  } else {
    PangoRectangle r;
    pango_layout_index_to_pos(b.layout.get(), L.offsets[charIndex] - b.byteStart, &r);
    left = std::min(r.x, r.x + r.width) / kScale + L.shift(l);
    right = std::max(r.x, r.x + r.width) / kScale + L.shift(l);
  }
  double dx = kGutter - scrollH_, dy = kGutter - L.lines[scrollV_ - 1].top;
  return std::make_shared<Rectangle>(left + dx, l.top + dy, right - left, l.height);
}

int TextField::getLineIndexAtPoint(double x, double y) const {
  ensureLayout();
  const Layout& L = *layout_;
  double ty = y - kGutter + L.lines[scrollV_ - 1].top;
  if (x < 0 || x > width_ || y < 0 || y > height_) return -1;
  for (size_t i = 0; i < L.lines.size(); ++i) {
    if (ty >= L.lines[i].top && ty < L.lines[i].top + L.lines[i].height) return static_cast<int>(i);
  }
  return -1;
}

int TextField::getCharIndexAtPoint(double x, double y) const {
  int line = getLineIndexAtPoint(x, y);
  if (line < 0) return -1;
  const Layout& L = *layout_;
  const Line& l = L.lines[line];
  double tx = x - kGutter + scrollH_;
  if (tx < l.x || tx >= l.x + l.width) return -1;
  int index = 0, trailing = 0;
  pango_layout_line_x_to_index(L.pangoLine(l), units(tx - l.x), &index, &trailing);
  return L.charOfByte(L.blocks[l.block].byteStart + index);
}

int TextField::getFirstCharInParagraph(int charIndex) const {
  if (charIndex < 0 || charIndex > length()) return -1;
  return paragraphStart(charIndex);
}

int TextField::getParagraphLength(int charIndex) const {
  if (charIndex < 0 || charIndex > length()) return -1;
  int start = paragraphStart(charIndex);
  return paragraphEnd(start) - start;
}

// ---- Layout ----

void TextField::ensureLayout() const {
  bool stale = dirty_ || layout_->generation != Font::generation();
  if (stale) layoutText();
  dirty_ = false;
  clampScroll();
  if (followCaret_) {
    scrollToCaret();
    followCaret_ = false;
  }
}

void TextField::updateContext() const {
  Layout& L = *layout_;
  uint64_t generation = Font::generation();
  std::string key = antiAliasType_ + "/" + gridFitType_;
  if (L.context && L.generation == generation && L.contextKey == key) return;
  PangoFontMap* map = Font::fontMap();
  L.context.reset(pango_font_map_create_context(map));
  g_object_unref(map);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  // Unhinted metrics: the layout stays the same whatever transform the field is drawn with.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options,
                                    gridFitType_ == GridFitType::NONE    ? CAIRO_HINT_STYLE_NONE
                                    : gridFitType_ == GridFitType::PIXEL ? CAIRO_HINT_STYLE_FULL
                                                                         : CAIRO_HINT_STYLE_SLIGHT);
  pango_cairo_context_set_font_options(L.context.get(), options);
  cairo_font_options_destroy(options);
  L.generation = generation;
  L.contextKey = key;
}

void TextField::layoutText() const {
  Layout& L = *layout_;
  updateContext();
  int n = length();

  // What is laid out: the text, or one "*" for each character of a password but line breaks.
  if (displayAsPassword_) {
    L.display.clear();
    std::vector<uint32_t> cps = codePoints(text_);
    for (uint32_t c : cps) {
      if (isBreak(c)) {
        appendUtf8(L.display, c);
      } else {
        L.display += '*';
      }
    }
    computeOffsets(L.display, L.offsets);
  } else {
    L.display = text_;
    L.offsets = offsets_;
  }

  // Paragraphs, then blocks of consecutive paragraphs that share their paragraph format: one
  // Pango layout each.
  struct Para {
    int first, chars, breakChars;
  };
  std::vector<Para> paras;
  for (int start = 0;;) {
    int end = paragraphEnd(start);
    int textEnd = paragraphTextEnd(start, end);
    paras.push_back({start, textEnd - start, end - textEnd});
    if (end == textEnd) break;
    start = end;
  }
  auto paraFormat = [&](const Para& p) -> const TextFormat::Values& {
    return p.first < n ? formatAt(p.first) : n > 0 ? formatAt(n - 1) : defaultFormat_;
  };

  L.blocks.clear();
  L.lines.clear();
  double top = 0, lastLeading = 0;
  double textWidth = 0;
  for (size_t a = 0; a < paras.size();) {
    const TextFormat::Values& pf = paraFormat(paras[a]);
    size_t z = a;
    while (z + 1 < paras.size() && paraFormat(paras[z + 1]).sameParagraph(pf)) ++z;
    Block b;
    b.first = paras[a].first;
    b.chars = paras[z].first + paras[z].chars - b.first;
    b.breakChars = paras[z].breakChars;
    b.byteStart = L.offsets[b.first];
    b.align = pf.align;
    b.wrapped = wordWrap_;
    b.rightMargin = pf.rightMargin;
    b.indent = pf.indent;
    b.layout.reset(pango_layout_new(L.context.get()));
    PangoLayout* layout = b.layout.get();
    pango_layout_set_text(layout, L.display.data() + b.byteStart,
                          L.offsets[b.first + b.chars] - b.byteStart);
    PangoFontDescription* base = fontDescription(pf);
    pango_layout_set_font_description(layout, base);
    if (pf.bullet) {
      b.bullet.reset(pango_layout_new(L.context.get()));
      pango_layout_set_font_description(b.bullet.get(), base);
      pango_layout_set_text(b.bullet.get(), "\xE2\x80\xA2", -1);  // •
      PangoRectangle r;
      pango_layout_get_extents(b.bullet.get(), nullptr, &r);
      b.bulletWidth = r.width / kScale + pf.size * 0.5;
    }
    pango_font_description_free(base);

    PangoAttrList* attrs = pango_attr_list_new();
    for (const Run& r : runs_) {
      int s = std::max(r.begin, b.first), e = std::min(r.end, b.first + b.chars);
      if (s >= e) continue;
      addAttributes(attrs, r.values, L.offsets[s] - b.byteStart, L.offsets[e] - b.byteStart);
    }
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);

    b.inset = pf.leftMargin + pf.blockIndent + b.bulletWidth;
    b.x = b.inset;
    double avail = width_ - 2 * kGutter - b.inset - pf.rightMargin;
    pango_layout_set_indent(layout, units(pf.indent));
    if (pf.indent < 0) {
      // Pango hangs the other lines instead: move the whole block left by the indent.
      b.x += pf.indent;
      avail -= pf.indent;
    }
    if (wordWrap_) {
      pango_layout_set_width(layout, std::max(1, units(avail)));
      pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
      PangoAlignment align = PANGO_ALIGN_LEFT;
      if (pf.align == "right" || pf.align == "end") align = PANGO_ALIGN_RIGHT;
      if (pf.align == "center") align = PANGO_ALIGN_CENTER;
      pango_layout_set_alignment(layout, align);
      pango_layout_set_justify(layout, pf.align == "justify");
    }
    if (pf.leading != 0 && std::isfinite(pf.leading))
      pango_layout_set_spacing(layout, units(pf.leading));
    if (!pf.tabStops.empty()) {
      PangoTabArray* tabs = pango_tab_array_new(static_cast<int>(pf.tabStops.size()), TRUE);
      for (size_t t = 0; t < pf.tabStops.size(); ++t) {
        pango_tab_array_set_tab(tabs, static_cast<int>(t), PANGO_TAB_LEFT,
                                units(std::max(0.0, pf.tabStops[t])) / PANGO_SCALE);
      }
      pango_layout_set_tabs(layout, tabs);
      pango_tab_array_free(tabs);
    }

    if (!L.blocks.empty()) top += lastLeading;
    b.y = top;
    b.firstLine = static_cast<int>(L.lines.size());
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
      PangoLayoutLine* pl = pango_layout_iter_get_line_readonly(it);
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(it, nullptr, &logical);
      Line line;
      line.block = static_cast<int>(L.blocks.size());
      line.pangoLine = static_cast<int>(L.lines.size()) - b.firstLine;
      line.first = L.charOfByte(b.byteStart + pl->start_index);
      line.top = b.y + logical.y / kScale;
      line.height = logical.height / kScale;
      line.ascent = (pango_layout_iter_get_baseline(it) - logical.y) / kScale;
      line.width = logical.width / kScale;
      line.pangoX = logical.x / kScale;
      line.x = b.x + line.pangoX;
      line.paragraphStart = pl->is_paragraph_start;
      double lineIndent = line.paragraphStart ? pf.indent : 0;
      textWidth = std::max(textWidth, b.inset + lineIndent + line.width + pf.rightMargin);
      L.lines.push_back(line);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    b.lineCount = static_cast<int>(L.lines.size()) - b.firstLine;
    for (int k = b.firstLine; k < b.firstLine + b.lineCount; ++k) {
      int next = k + 1 < b.firstLine + b.lineCount ? L.lines[k + 1].first
                                                   : b.first + b.chars + b.breakChars;
      L.lines[k].count = next - L.lines[k].first;
    }
    PangoRectangle extents;
    pango_layout_get_extents(layout, nullptr, &extents);
    top = b.y + extents.height / kScale;
    lastLeading = pf.leading;
    L.blocks.push_back(std::move(b));
    a = z + 1;
  }
  L.textWidth = textWidth;
  L.textHeight = top;

  // The box follows the text; in wrapping fields only its height does.
  if (autoSize_ != TextFieldAutoSize::NONE) {
    if (!wordWrap_) {
      double w = L.textWidth + 2 * kGutter;
      double shift = autoSize_ == TextFieldAutoSize::CENTER  ? (width_ - w) / 2
                     : autoSize_ == TextFieldAutoSize::RIGHT ? width_ - w
                                                             : 0;
      width_ = w;
      if (shift != 0) {
        // The box keeps its centre or right edge where it was, along its own x axis.
        const Matrix& m = matrix();
        auto self = const_cast<TextField*>(this);
        self->setX(x() + m.a * shift);
        self->setY(y() + m.b * shift);
        unplacedShift_ += shift;
      }
    }
    height_ = L.textHeight + 2 * kGutter;
  }

  // Lines that do not wrap are aligned here, in the final box.
  if (!wordWrap_) {
    for (Line& line : L.lines) {
      const Block& b = L.blocks[line.block];
      double avail = width_ - 2 * kGutter - b.inset - b.rightMargin - std::min(0.0, b.indent);
      double pos = line.pangoX;
      if (b.align == "right" || b.align == "end") pos = avail - line.width;
      if (b.align == "center") pos = line.pangoX + (avail - line.pangoX - line.width) / 2;
      line.x = b.x + pos;
    }
  }

  // Where scrolling may go: the first line from which the rest of the text fits.
  double visible = height_ - 2 * kGutter;
  L.maxScrollV = static_cast<int>(L.lines.size());
  for (size_t i = 0; i < L.lines.size(); ++i) {
    if (L.textHeight - L.lines[i].top <= visible + 0.01) {
      L.maxScrollV = static_cast<int>(i) + 1;
      break;
    }
  }
}

void TextField::clampScroll() const {
  scrollV_ = std::clamp(scrollV_, 1, layout_->maxScrollV);
  double maxH =
      wordWrap_ ? 0 : std::max(0.0, std::ceil(layout_->textWidth - (width_ - 2 * kGutter)));
  scrollH_ = std::clamp(scrollH_, 0.0, maxH);
}

void TextField::scrollToCaret() const {
  const Layout& L = *layout_;
  int line = lineOfChar(caret_);
  double visible = height_ - 2 * kGutter;
  if (line + 1 < scrollV_) {
    scrollV_ = line + 1;
  } else {
    double bottom = L.lines[line].top + L.lines[line].height;
    while (scrollV_ <= line && bottom - L.lines[scrollV_ - 1].top > visible + 0.01) ++scrollV_;
  }
  if (!wordWrap_) {
    double x = caretX(caret_, line), room = width_ - 2 * kGutter;
    if (x < scrollH_) scrollH_ = x;
    if (x > scrollH_ + room - 1) scrollH_ = x - room + 1;
  }
  clampScroll();
}

bool TextField::dispatchEvent(const EventPtr& event) {
  if (event && (event->type == "focusIn" || event->type == "focusOut")) invalidate();
  if (event && (selectable_ || type_ == TextFieldType::INPUT)) pointer(*event);
  return InteractiveObject::dispatchEvent(event);
}

void TextField::pointer(const Event& event) {
  auto e = dynamic_cast<const MouseEvent*>(&event);
  if (!e) return;
  if (e->type == "mouseDown") {
    selecting_ = true;
    moveCaret(caretIndexAt(e->localX, e->localY), e->shiftKey);
  } else if (e->type == "mouseMove" && selecting_) {
    selecting_ = e->buttonDown;
    if (selecting_) moveCaret(caretIndexAt(e->localX, e->localY), true);
  } else if (e->type == "mouseUp") {
    selecting_ = false;
  } else if (e->type == "click" && e->clickCount == 2 && length() > 0) {
    // The word under the pointer, or the one character that is no part of a word.
    std::vector<uint32_t> cps = codePoints(text_);
    int n = static_cast<int>(cps.size());
    int hit = getCharIndexAtPoint(e->localX, e->localY);
    int i = hit >= 0 ? hit : std::min(caretIndexAt(e->localX, e->localY), n - 1);
    int b = i, end = i + 1;
    if (isWordChar(cps[i])) {
      while (b > 0 && isWordChar(cps[b - 1])) --b;
      while (end < n && isWordChar(cps[end])) ++end;
    }
    anchor_ = b;
    caret_ = end;
    invalidate();
  }
}

int TextField::caretIndexAt(double x, double y) const {
  ensureLayout();
  const Layout& L = *layout_;
  double tx = x - kGutter + scrollH_, ty = y - kGutter + L.lines[scrollV_ - 1].top;
  int line = 0;
  while (line + 1 < static_cast<int>(L.lines.size()) && ty >= L.lines[line + 1].top) ++line;
  const Line& l = L.lines[line];
  int index = 0, trailing = 0;
  pango_layout_line_x_to_index(L.pangoLine(l), units(tx - l.x), &index, &trailing);
  int c = L.charOfByte(L.blocks[l.block].byteStart + index) + trailing;
  // Past the end of a line is before its line break, or before the next line's first character.
  int end = l.first + l.count;
  if (end > l.first && end <= length() && (isBreakChar(end - 1) || line + 1 < numLines())) {
    end = isBreakChar(end - 1) ? paragraphTextEnd(l.first, end) : end - 1;
  }
  return std::clamp(c, l.first, std::max(l.first, end));
}

Bounds TextField::selfBounds() const {
  ensureLayout();
  Bounds b;
  b.add(0, 0);
  b.add(width_, height_);
  return b;
}

void TextField::renderSelf(cairo_t* cr) const {
  unplacedShift_ = 0;
  ensureLayout();
  const Layout& L = *layout_;
  cairo_save(cr);
  // Auto-sizing moved the box after the renderer placed it: draw it where it is now.
  if (unplacedShift_ != 0) cairo_translate(cr, unplacedShift_, 0);
  unplacedShift_ = 0;
  double w = width_, h = height_;
  if (background_) {
    setColor(cr, backgroundColor_);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
  }

  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_clip(cr);
  double top = L.lines[scrollV_ - 1].top;
  cairo_translate(cr, kGutter - scrollH_, kGutter - top);
  int first = scrollV_ - 1, last = first;
  while (last + 1 < static_cast<int>(L.lines.size()) && L.lines[last + 1].top - top < h) ++last;

  int selB = selectionBeginIndex(), selE = selectionEndIndex();
  bool showSelection = selB < selE && (selectable_ || type_ == TextFieldType::INPUT) &&
                       (alwaysShowSelection_ || focused());
  // The selection's boxes, line by line.
  if (showSelection) {
    for (int i = first; i <= last; ++i) {
      const Line& l = L.lines[i];
      const Block& b = L.blocks[l.block];
      int s = std::max(selB, l.first),
          e = std::min(selE, std::min(l.first + l.count, b.first + b.chars));
      if (s >= e) continue;
      int* ranges = nullptr;
      int count = 0;
      pango_layout_line_get_x_ranges(L.pangoLine(l), L.offsets[s] - b.byteStart,
                                     L.offsets[e] - b.byteStart, &ranges, &count);
      for (int k = 0; k < count; ++k) {
        double rx = ranges[2 * k] / kScale + L.shift(l);
        double rw = (ranges[2 * k + 1] - ranges[2 * k]) / kScale;
        cairo_rectangle(cr, rx, l.top, rw, l.height);
      }
      g_free(ranges);
    }
  }
  cairo_path_t* selection = showSelection ? cairo_copy_path(cr) : nullptr;
  if (showSelection) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
  }

  for (int i = first; i <= last; ++i) {
    const Line& l = L.lines[i];
    const Block& b = L.blocks[l.block];
    cairo_move_to(cr, l.x, l.top + l.ascent);
    pango_cairo_show_layout_line(cr, L.pangoLine(l));
    if (b.bullet && l.paragraphStart) {
      cairo_move_to(cr, b.inset - b.bulletWidth, l.top + l.ascent);
      const auto& f = formatAt(l.first < length() ? l.first : std::max(0, length() - 1));
      setColor(cr, f.color);
      pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(b.bullet.get(), 0));
    }
  }

  // Selected text shows white on the black boxes.
  if (selection) {
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_append_path(cr, selection);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (int i = first; i <= last; ++i) {
      const Line& l = L.lines[i];
      if (l.first + l.count <= selB || l.first >= selE) continue;
      cairo_move_to(cr, l.x, l.top + l.ascent);
      pango_cairo_layout_line_path(cr, L.pangoLine(l));
    }
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_path_destroy(selection);
  }

  if (type_ == TextFieldType::INPUT && selB == selE && focused()) {
    int line = lineOfChar(caret_);
    const Line& l = L.lines[line];
    setColor(cr, insertionFormat(caret_).color);
    cairo_rectangle(cr, std::floor(caretX(caret_, line)), l.top, 1, l.height);
    cairo_fill(cr);
  }
  cairo_restore(cr);

  if (border_) {
    setColor(cr, borderColor_);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 0.5, 0.5, std::max(0.0, w - 1), std::max(0.0, h - 1));
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace brindle::display
