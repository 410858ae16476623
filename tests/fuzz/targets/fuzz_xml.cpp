// XML text from the fuzzer, read as Lib.Sys's Xml.parse does, walked, written back and read
// again: what it writes is XML it reads, and writing that gives the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/Array.h"
#include "core/Error.h"
#include "stdlib/Xml.h"

using brindle::sys::Xml;

namespace {

size_t walk(const std::shared_ptr<Xml>& node, int depth) {
  if (depth > Xml::kMaxDepth + 1) std::abort();
  size_t n = 1;
  if (node->nodeType() == Xml::Element) n += node->nodeName().size() + node->attributes()->size();
  if (node->nodeType() == Xml::Element || node->nodeType() == Xml::Document) {
    brindle::ArrayPtr children = node->children();
    for (const brindle::Value& child : *children) {
      auto c = child.as<Xml>();
      if (!c || c->parent() != node) std::abort();
      n += walk(c, depth + 1);
    }
  } else {
    n += node->nodeValue().size();
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<Xml> doc;
  try {
    doc = Xml::parse(text);
  } catch (const brindle::Error&) {
    return 0;  // malformed text is the reader's ordinary error
  }
  static volatile size_t sink;
  sink = sink + walk(doc, 0);
  std::string once = doc->toString();
  std::string twice;
  try {
    twice = Xml::parse(once)->toString();
  } catch (const brindle::Error&) {
    std::abort();  // the writer wrote what the reader refuses
  }
  if (twice != once) std::abort();
  return 0;
}
