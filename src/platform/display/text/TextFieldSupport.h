#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/text/TextFormat.h"

// Helpers that the text field's files share: Pango ownership and units, the field's errors,
// its view of UTF-8 text, and formats as Pango attributes.
namespace brindle::display::textfield {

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
int units(double px);

[[noreturn]] void outOfBounds();
[[noreturn]] void notAccepted(const char* parameter);

void appendUtf8(std::string& out, uint32_t cp);
// Well-formed UTF-8 without NUL, which the layout engine cannot take: each offending byte
// becomes U+FFFD.
std::string sanitize(std::string_view s);
std::vector<uint32_t> codePoints(std::string_view s);
// The byte offset of each character of well-formed text, and its size at the end.
void computeOffsets(std::string_view s, std::vector<int>& out);
int charCount(std::string_view s);
bool isBreak(uint32_t cp);
bool isWordChar(uint32_t cp);

// A new font description for a format; the caller frees it.
PangoFontDescription* fontDescription(const TextFormat::Values& f);
void insertAttribute(PangoAttrList* list, PangoAttribute* a, int start, int end);
void addAttributes(PangoAttrList* list, const TextFormat::Values& f, int start, int end);
void setColor(cairo_t* cr, int64_t color);

}  // namespace brindle::display::textfield
