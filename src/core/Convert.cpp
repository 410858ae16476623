#include "core/Convert.h"

#include <algorithm>
#include <optional>

namespace brindle {

namespace {

// Holes an array may have beyond as many as it has values, so that a stray large key (say
// `{ [1e9] = true }`) is refused rather than turned into a billion nulls.
constexpr size_t kSpareHoles = 1024;

// The index a field name stands for: a positive decimal integer written without sign or
// leading zero; 0 for any other name.
size_t indexOf(const std::string& name) {
  if (name.empty() || name.size() > 18 || name[0] < '1' || name[0] > '9') return 0;
  size_t index = 0;
  for (char ch : name) {
    if (ch < '0' || ch > '9') return 0;
    index = index * 10 + static_cast<size_t>(ch - '0');
  }
  return index;
}

// A script's table whose integer keys have holes does not cross as a sequence: it arrives as a
// record named by its keys. Where an array is asked for it is one, with nulls in the holes, as
// long as it has no other field than `n`, the length that `table.pack` writes; without `n` its
// largest key is its length. Null when the record is not such a table.
ArrayPtr arrayOfIndexedRecord(const Record& r) {
  std::vector<std::pair<size_t, const Value*>> items;
  items.reserve(r.size());
  size_t largest = 0;
  std::optional<size_t> n;
  for (const auto& [name, value] : r) {
    if (name == "n") {
      double d = value.isInt() ? static_cast<double>(value.intValue()) : value.floatValue();
      if (!value.isNumber() || d < 0 || d > 1e15 || d != static_cast<double>(static_cast<int64_t>(d)))
        return nullptr;
      n = static_cast<size_t>(d);
      continue;
    }
    size_t index = indexOf(name);
    if (!index) return nullptr;
    items.emplace_back(index, &value);
    largest = std::max(largest, index);
  }
  size_t length = n ? *n : largest;
  if (largest > length || length - items.size() > std::max(items.size(), kSpareHoles)) {
    return nullptr;
  }
  std::vector<Value> values(length);
  for (const auto& [index, value] : items) values[index - 1] = *value;
  return std::make_shared<Array>(std::move(values));
}

}  // namespace

double numberFromString(const std::string& s, bool& ok, bool& isInt, int64_t& i);

void throwConversion(const char* expected, const Value& got) {
  throw Error(std::string(expected) + " expected, got " + kindName(got.kind()));
}

double numberFrom(const Value& v, bool& isInt, int64_t& asInt) {
  switch (v.kind()) {
    case Kind::Int: isInt = true; asInt = v.intValue(); return static_cast<double>(asInt);
    case Kind::Float: isInt = false; return v.floatValue();
    case Kind::Bool: isInt = true; asInt = v.boolValue(); return static_cast<double>(asInt);
    case Kind::Null: isInt = true; asInt = 0; return 0;
    case Kind::String: {
      bool ok;
      double d = numberFromString(v.str(), ok, isInt, asInt);
      if (ok) return d;
      break;
    }
    default: break;
  }
  throwConversion("number", v);
}

RecordPtr Conv<RecordPtr>::from(const Value& v) {
  if (v.isNull()) return nullptr;
  if (auto r = v.record()) return r;
  // A script's empty table crosses as an empty array; where a record is asked for it is one.
  if (auto a = v.array(); a && a->empty()) return Record::make();
  throwConversion("record", v);
}

ArrayPtr Conv<ArrayPtr>::from(const Value& v) {
  if (v.isNull()) return nullptr;
  if (auto a = v.array()) return a;
  if (auto r = v.record()) {
    if (r->empty()) return Array::make();
    if (auto a = arrayOfIndexedRecord(*r)) return a;
  }
  throwConversion("array", v);
}

}  // namespace brindle
