#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/Object.h"
#include "stdlib/Xml.h"

namespace brindle::sys {

// The memory of a group of XML nodes: a parsed document, or the nodes that were put together
// into one tree. Every node lives as long as its store, whether it is in the tree or was taken
// out of it, so a handle to any node keeps the whole store (and a script's handle needs no
// release of its own). Putting a node of one store under a node of another joins the two: the
// smaller one's nodes move into the larger, and the smaller forwards to it from then on, so that
// handles made through it keep the larger one alive. Nodes are released when the last handle
// to any node of the joined stores goes.
class XmlStore final : public Object {
  BRINDLE_OBJECT
 public:
  XmlStore() = default;
  XmlStore(const XmlStore&) = delete;
  XmlStore& operator=(const XmlStore&) = delete;

  // A new node of this store.
  Xml& make(Xml::Type type, std::string nameOrValue);
  // Makes `a` and `b` nodes of one store (nothing to do when they already are).
  static void join(Xml& a, Xml& b);
  size_t nodeCount() const { return count_; }
  size_t scriptWeight() const noexcept override { return count_ * (sizeof(Xml) + 32); }

 private:
  std::deque<Xml> nodes_;
  std::vector<std::deque<Xml>> joined_;  // the nodes of stores joined into this one
  size_t count_ = 0;
  std::shared_ptr<XmlStore> forward_;  // the store this one was joined into
};

}  // namespace brindle::sys
