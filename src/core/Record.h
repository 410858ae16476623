#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Value.h"

namespace brindle {

// Named fields in insertion order. Lookup is linear: records are small (rows, messages,
// module tables) and a scan over a few short strings beats hashing them.
class Record {
 public:
  using Field = std::pair<std::string, Value>;

  Record() = default;
  Record(std::initializer_list<Field> fields);

  static RecordPtr make() { return std::make_shared<Record>(); }
  static RecordPtr make(std::initializer_list<Field> fields) {
    return std::make_shared<Record>(fields);
  }

  // The field's value, or null when the record has no such field.
  const Value& get(std::string_view name) const noexcept;
  Value* find(std::string_view name) noexcept;
  const Value* find(std::string_view name) const noexcept;
  bool has(std::string_view name) const noexcept { return find(name) != nullptr; }
  // Replaces the value of an existing field (keeping its position) or appends a new one.
  void set(std::string_view name, Value value);
  bool remove(std::string_view name);

  size_t size() const noexcept { return fields_.size(); }
  bool empty() const noexcept { return fields_.empty(); }
  std::vector<Field>::const_iterator begin() const noexcept { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const noexcept { return fields_.end(); }
  std::vector<std::string> names() const;

 private:
  std::vector<Field> fields_;
};

}  // namespace brindle
