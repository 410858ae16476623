#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindle {

// The start configuration ("assets/config.xml"): the attributes of its root element.
class StartConfig {
 public:
  // Reads the configuration text. Text that is not well-formed XML raises "Malformed start
  // configuration <name>, line <n>: <pugixml's description>"; a document without an element
  // gives a configuration with every attribute missing.
  static StartConfig parse(std::string_view xml, const std::string& name);

  std::optional<std::string> startPath;  // the main script's project path
  std::optional<std::string> title;      // the window title
  bool console = false;                  // console="true": the first run starts with the console
};

}  // namespace brindle
