/*
 * Registers the filter's fields with its class info and splits its `extension` list into single
 * trimmed patterns.
 */
#include "platform/display/net/FileFilter.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& FileFilter::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<FileFilter>("brindle.net.FileFilter")
      .constructor<std::string, std::string, Value>()
      .field("description", &FileFilter::description)
      .field("extension", &FileFilter::extension)
      .field("macType", &FileFilter::macType)
      .build();
  return info;
}

std::vector<std::string> FileFilter::patterns() const {
  std::vector<std::string> out;
  size_t start = 0;
  // With "*.jpg; *.png" (12 characters) the passes start at 0 and 6, and the next start, 13, ends
  // the loop. A trailing ";" gives one more, empty pass that adds nothing.
  while (start <= extension.size()) {
    size_t end = extension.find(';', start);
    if (end == std::string::npos) end = extension.size();
    std::string p = extension.substr(start, end - start);
    size_t a = p.find_first_not_of(" \t"), b = p.find_last_not_of(" \t");
    if (a != std::string::npos) out.push_back(p.substr(a, b - a + 1));
    start = end + 1;
  }
  return out;
}

}  // namespace brindle::display
