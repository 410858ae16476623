/*
 * Keeps a record's fields in one vector and finds them by scanning from the front. The constructor
 * feeds its list through set, so a repeated name keeps its first position and takes its last
 * value.
 */
#include "core/Record.h"

namespace brindle {

Record::Record(std::initializer_list<Field> fields) {
  fields_.reserve(fields.size());
  for (const auto& f : fields) set(f.first, f.second);
}

const Value& Record::get(std::string_view name) const noexcept {
  // The reference points into the vector, so a later append or removal can invalidate it; for a
  // missing name it is the shared null.
  const Value* v = find(name);
  return v ? *v : nullValue();
}

Value* Record::find(std::string_view name) noexcept {
  for (auto& f : fields_)
    if (f.first == name) return &f.second;
  return nullptr;
}

const Value* Record::find(std::string_view name) const noexcept {
  for (const auto& f : fields_)
    if (f.first == name) return &f.second;
  return nullptr;
}

void Record::set(std::string_view name, Value value) {
  if (Value* v = find(name)) {
    *v = std::move(value);
  } else {
    fields_.emplace_back(std::string(name), std::move(value));
  }
}

bool Record::remove(std::string_view name) {
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    if (it->first == name) {
      fields_.erase(it);
      return true;
    }
  }
  return false;
}

std::vector<std::string> Record::names() const {
  std::vector<std::string> out;
  out.reserve(fields_.size());
  for (const auto& f : fields_) out.push_back(f.first);
  return out;
}

}  // namespace brindle
