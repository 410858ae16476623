/*
 * Turns sink events into a value tree, attaching each container to its parent only when it closes.
 */
#include "core/ValueBuilder.h"

#include "core/Array.h"
#include "core/Record.h"

namespace brindle {

void ValueBuilder::add(Value v) {
  if (open_.empty()) {
    result_ = std::move(v);
    return;
  }
  Value& top = open_.back();
  if (top.isArray()) {
    top.array()->push(std::move(v));
  } else {
    // A nested record has used up its own keys by the time it closes, so the last key is this
    // record's.
    top.record()->set(keys_.back(), std::move(v));
    keys_.pop_back();
  }
}

void ValueBuilder::startArray() { open_.emplace_back(std::make_shared<Array>()); }

void ValueBuilder::startRecord() { open_.emplace_back(std::make_shared<Record>()); }

void ValueBuilder::endArray() {
  Value done = std::move(open_.back());
  open_.pop_back();
  add(std::move(done));
}

void ValueBuilder::endRecord() { endArray(); }

}  // namespace brindle
