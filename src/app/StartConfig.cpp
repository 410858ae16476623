/*
 * Loads the text with pugixml and copies the root element's attributes into a new configuration.
 */
#include "app/StartConfig.h"

#include <pugixml.hpp>

#include <algorithm>

#include "core/Error.h"

namespace brindle {

StartConfig StartConfig::parse(std::string_view xml, const std::string& name) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  if (!parsed) {
    size_t end = std::min(static_cast<size_t>(std::max<ptrdiff_t>(parsed.offset, 0)), xml.size());
    auto line = 1 + std::count(xml.begin(), xml.begin() + static_cast<ptrdiff_t>(end), '\n');
    throw Error("Malformed start configuration " + name + ", line " + std::to_string(line) + ": " +
                parsed.description());
  }
  pugi::xml_node root = doc.document_element();
  StartConfig config;
  // A missing attribute leaves the optional unset; an empty one sets an empty string.
  if (pugi::xml_attribute a = root.attribute("startPath")) config.startPath = a.value();
  if (pugi::xml_attribute a = root.attribute("title")) config.title = a.value();
  config.console = std::string(root.attribute("console").value()) == "true";
  return config;
}

}  // namespace brindle
