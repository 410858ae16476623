#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/display/text/TextFormat.h"

namespace brindle::display {

// Builds plain text and its format runs from the HTML subset of text fields.
// Tags it does not format with are dropped and their text kept; unknown entities stand for
// themselves.
class HtmlReader {
 public:
  HtmlReader(const TextFormat::Values& base, bool multiline, bool condenseWhite);

  void read(std::string_view html);

  std::string text;
  std::vector<std::pair<int, TextFormat::Values>> runs;  // length, format

 private:
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  // Reads the tag at `i`; false when the "<" starts no tag and stands for itself.
  bool readTag(std::string_view html, size_t& i);
  static void parseAttributes(std::string_view s, Attributes& out);
  static std::string decodeEntities(const std::string& s);
  static const std::string* find(const Attributes& a, const char* name);
  void open(const std::string& name, const Attributes& a);
  void close(const std::string& name);
  void flushBreak();
  void addText(std::string_view raw, bool fromSource);
  void append(const std::string& s);

  TextFormat::Values format_;
  bool multiline_, condense_;
  bool pendingBreak_ = false;
  std::vector<std::pair<std::string, TextFormat::Values>> stack_;
};

}  // namespace brindle::display
