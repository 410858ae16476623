/*
 * Converts between HTML and the field's text with its character runs. setHtmlText has the reader
 * produce text and counted runs, and hands both to resetText as index ranges. htmlText goes the
 * other way: it walks the paragraphs, wraps each in its paragraph tags and writes one set of
 * character tags for each stretch of equal format.
 */
#include "platform/display/text/TextField.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "core/Value.h"
#include "platform/display/text/HtmlReader.h"
#include "platform/display/text/TextFieldSupport.h"

// The HTML subset of text fields: setting `htmlText` reads it (HtmlReader); reading it writes
// each paragraph with its formats.
namespace brindle::display {

using namespace textfield;

namespace {

// Works byte by byte on UTF-8, since the escaped characters are ASCII and cannot occur inside a
// longer sequence. Quotes need escaping only in attributes.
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

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string number(double v) {
  return formatFloat(v);
}

std::string colorText(int64_t c) {
  // Room for the "#", six digits and the terminator; 255 gives "#0000FF".
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(c & 0xFFFFFF));
  return buf;
}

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

void TextField::setHtmlText(const std::string& html) {
  HtmlReader reader(defaultFormat_, multiline_, condenseWhite);
  reader.read(html);
  std::vector<Run> runs;
  int at = 0;
  // Character counts become half-open ranges: counts of 3 and 2 give [0, 3) and [3, 5).
  for (auto& [count, values] : reader.runs) {
    runs.push_back({at, at + count, std::move(values)});
    at += count;
  }
  resetText(std::move(reader.text), std::move(runs));
}

std::string TextField::htmlText() const {
  std::string out;
  int n = length();
  // Runs at least once, so empty text still yields one paragraph, and "a\n" yields two, the second
  // empty.
  for (int p = 0;;) {
    int end = paragraphEnd(p);
    int textEnd = paragraphTextEnd(p, end);
    // Paragraph properties come from the first character; an empty last paragraph borrows the
    // format of the last character.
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
    // An empty paragraph still writes its character tags, which keep its font and colour.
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

}  // namespace brindle::display
