/*
 * Keeps two lookup tables for a loader, one from a file name to another URL and one from a file
 * name to data already in memory. The map methods fill them, and mappingFor and dataFor read them.
 * The tables are independent, so one name may be in both and the caller decides which to ask
 * first.
 */
#include "platform/engine3d/AssetLoaderContext.h"

#include "core/ClassBuilder.h"
#include "platform/engine3d/ArgOr.h"

namespace brindle::engine3d {

const ClassInfo& AssetLoaderContext::staticClassInfo() {
  using A = AssetLoaderContext;
  static const ClassInfo info = ClassBuilder<A>("brindle.engine3d.AssetLoaderContext")
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<A>(argOr(a, 0, true), argOr<std::string>(a, 1, ""));
      })
      .method("mapUrl", &A::mapUrl)
      .method("mapUrlToData", &A::mapUrlToData)
      .field("includeDependencies", &A::includeDependencies)
      .field("dependencyBaseUrl", &A::dependencyBaseUrl)
      .build();
  return info;
}

void AssetLoaderContext::mapUrl(const std::string& originalUrl, const std::string& newUrl) {
  // A name mapped again is overwritten in place, so it has one entry at most. Names compare
  // exactly: "a.png" and "./a.png" are different entries.
  for (auto& [from, to] : urls_) {
    if (from == originalUrl) {
      to = newUrl;
      return;
    }
  }
  urls_.emplace_back(originalUrl, newUrl);
}

void AssetLoaderContext::mapUrlToData(const std::string& originalUrl, const Value& data) {
  for (auto& [from, to] : data_) {
    if (from == originalUrl) {
      to = data;
      return;
    }
  }
  data_.emplace_back(originalUrl, data);
}

std::string AssetLoaderContext::mappingFor(const std::string& url) const {
  for (const auto& [from, to] : urls_) {
    if (from == url) return to;
  }
  return "";
}

Value AssetLoaderContext::dataFor(const std::string& url) const {
  for (const auto& [from, to] : data_) {
    if (from == url) return to;
  }
  return {};
}

}  // namespace brindle::engine3d
