#pragma once

#include <string>

#include "core/Object.h"

namespace brindle::display {

// The names of the kinds of data a clipboard holds.
class ClipboardFormats : public Object {
  BRINDLE_OBJECT
 public:
  static inline const std::string TEXT_FORMAT = "air:text";
  static inline const std::string HTML_FORMAT = "air:html";
  static inline const std::string RICH_TEXT_FORMAT = "air:rtf";
  static inline const std::string URL_FORMAT = "air:url";
  static inline const std::string FILE_LIST_FORMAT = "air:file list";
  static inline const std::string BITMAP_FORMAT = "air:bitmap";
};

}  // namespace brindle::display
