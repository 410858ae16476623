#pragma once

#include <vector>

namespace brindle {

struct MimeMapping {
  const char* extension;  // with its dot, in its own letter case
  const char* mimeType;
};

// The extension-to-MIME-type table that ProjectHelper starts with, in table order.
const std::vector<MimeMapping>& defaultMimeMappings();

}  // namespace brindle
