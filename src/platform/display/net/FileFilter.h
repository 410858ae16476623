#pragma once

#include <string>
#include <vector>

#include "core/Object.h"

namespace brindle::display {

// A named set of file patterns for the file dialogs: `extension` is a list such as
// "*.jpg;*.png".
class FileFilter : public Object {
  BRINDLE_OBJECT
 public:
  FileFilter(std::string description, std::string extension, Value macType = Value())
      : description(std::move(description)), extension(std::move(extension)), macType(std::move(macType)) {}

  std::string description;
  std::string extension;
  Value macType;

  // The patterns of `extension`, each trimmed, empty ones left out.
  std::vector<std::string> patterns() const;
};

}  // namespace brindle::display
