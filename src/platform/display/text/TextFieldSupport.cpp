/*
 * Turns text and text formats into what Pango and cairo take. computeOffsets maps characters to
 * bytes and relies on text that sanitize has already made well-formed. addAttributes puts a format
 * on a byte range of an attribute list, with fontDescription building the font and insertAttribute
 * setting the range. The functions keep no state between calls.
 */
#include "platform/display/text/TextFieldSupport.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/Error.h"
#include "core/Utf8Codec.h"
#include "platform/display/text/Font.h"

namespace brindle::display::textfield {

// Pixels in Pango units, kept where Pango's integers can hold them.
int units(double px) {
  // Converting a NaN to int is undefined and the clamp would let it through, so it is caught
  // first; infinities also give 0, not the limit. At the limit, 1e6 * 1024 = 1,024,000,000 still
  // fits a 32-bit int.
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
  // The extra entry lets character i span out[i] to out[i + 1], the last one included: "aé" gives
  // 0, 1, 3, and empty text gives just 0.
  out.push_back(static_cast<int>(s.size()));
}

int charCount(std::string_view s) {
  return static_cast<int>(Utf8Codec::length(s));
}

bool isBreak(uint32_t cp) {
  return cp == '\n' || cp == '\r' || cp == 0x2029;
}

bool isWordChar(uint32_t cp) {
  // std::isalnum is undefined for values beyond unsigned char, so the ASCII test must come before
  // it.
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
  // Pango counts in bytes, not characters, and leaves the end out. The list takes ownership of the
  // attribute, so callers must not free it.
  a->start_index = static_cast<guint>(start);
  a->end_index = static_cast<guint>(end);
  pango_attr_list_insert(list, a);
}

void addAttributes(PangoAttrList* list, const TextFormat::Values& f, int start, int end) {
  PangoFontDescription* d = fontDescription(f);
  // The attribute holds its own copy of the description, so this one must still be freed here.
  insertAttribute(list, pango_attr_font_desc_new(d), start, end);
  pango_font_description_free(d);
  auto c = static_cast<uint32_t>(f.color);
  // Pango's channels have 16 bits: 255 * 257 = 65535, so full intensity stays full.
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
  // Kerning is on by default in Pango, so only switching it off needs an attribute.
  if (!f.kerning) insertAttribute(list, pango_attr_font_features_new("kern 0"), start, end);
}

void setColor(cairo_t* cr, int64_t color) {
  auto c = static_cast<uint32_t>(color);
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                       (c & 0xFF) / 255.0);
}

}  // namespace brindle::display::textfield
