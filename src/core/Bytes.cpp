#include "core/Bytes.h"

#include "core/ClassBuilder.h"

namespace brindle {

const ClassInfo& Bytes::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Bytes>("brindle.io.Bytes")
      .constructor([](Args args) -> ObjectPtr {
        int64_t n = arg<int64_t>(args, 0);
        if (n < 0) throw Error("Negative length");
        return std::make_shared<Bytes>(static_cast<size_t>(n));
      })
      .property("length", [](Bytes& b) { return static_cast<int64_t>(b.length()); })
      .method("get", [](Bytes& b, Args a) { return b.get(arg<int64_t>(a, 0)); })
      .method("set", [](Bytes& b, Args a) { b.set(arg<int64_t>(a, 0), arg<int>(a, 1)); })
      .method("getString", &Bytes::getString)
      .method("toString", [](Bytes& b, Args) { return b.toString(); })
      .staticMethod("alloc", [](int64_t n) {
        if (n < 0) throw Error("Negative length");
        return std::make_shared<Bytes>(static_cast<size_t>(n));
      })
      .staticMethod("ofString", [](std::string s) { return Bytes::ofString(s); })
      .build();
  return info;
}

void Bytes::checkRange(int64_t pos, int64_t len) const {
  if (pos < 0 || len < 0 || static_cast<uint64_t>(pos) + static_cast<uint64_t>(len) > data_.size())
    throw Error("Out of bounds");
}

int Bytes::get(int64_t pos) const {
  checkRange(pos, 1);
  return data_[static_cast<size_t>(pos)];
}

void Bytes::set(int64_t pos, int value) {
  checkRange(pos, 1);
  data_[static_cast<size_t>(pos)] = static_cast<uint8_t>(value);
}

std::string Bytes::getString(int64_t pos, int64_t len) const {
  checkRange(pos, len);
  return std::string(data_.begin() + pos, data_.begin() + pos + len);
}

}  // namespace brindle
