/*
 * Creates XML nodes inside a store and merges two stores into one. Each node points back to its
 * store, so a merge repoints the nodes it moves.
 */
#include "stdlib/XmlStore.h"

#include <utility>

#include "core/ClassBuilder.h"

namespace brindle::sys {

const ClassInfo& XmlStore::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<XmlStore>("brindle.sys.XmlStore").build();
  return info;
}

Xml& XmlStore::make(Xml::Type type, std::string nameOrValue) {
  Xml& x = nodes_.emplace_back(type, std::move(nameOrValue));
  x.store_ = this;
  ++count_;
  return x;
}

void XmlStore::join(Xml& a, Xml& b) {
  XmlStore* into = a.store_;
  XmlStore* from = b.store_;
  if (into == from) return;
  // Stores of 3 and 5 nodes cost 3 repointings whichever way round they come.
  if (into->count_ < from->count_) std::swap(into, from);
  // The nodes keep their places in memory: the deques move whole.
  auto repoint = [into](std::deque<Xml>& nodes) {
    for (Xml& x : nodes) x.store_ = into;
  };
  repoint(from->nodes_);
  for (auto& group : from->joined_) repoint(group);
  into->joined_.push_back(std::move(from->nodes_));
  for (auto& group : from->joined_) into->joined_.push_back(std::move(group));
  from->joined_.clear();
  from->nodes_.clear();
  into->count_ += from->count_;
  from->count_ = 0;
  // Old handles may still own the emptied store, so it must now own the one holding their nodes.
  from->forward_ = std::static_pointer_cast<XmlStore>(into->shared_from_this());
}

}  // namespace brindle::sys
