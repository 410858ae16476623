/*
 * Describes the class to the object system: the ClassInfo is built once, on the first call, and
 * the same object is returned afterwards, with its fields bound to the header's constants so that
 * each name is spelled in one place.
 */
#include "platform/display/desktop/ClipboardFormats.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& ClipboardFormats::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<ClipboardFormats>("brindle.desktop.ClipboardFormats")
      .staticField("TEXT_FORMAT", &ClipboardFormats::TEXT_FORMAT)
      .staticField("HTML_FORMAT", &ClipboardFormats::HTML_FORMAT)
      .staticField("RICH_TEXT_FORMAT", &ClipboardFormats::RICH_TEXT_FORMAT)
      .staticField("URL_FORMAT", &ClipboardFormats::URL_FORMAT)
      .staticField("FILE_LIST_FORMAT", &ClipboardFormats::FILE_LIST_FORMAT)
      .staticField("BITMAP_FORMAT", &ClipboardFormats::BITMAP_FORMAT)
      .build();
  return info;
}

}  // namespace brindle::display
