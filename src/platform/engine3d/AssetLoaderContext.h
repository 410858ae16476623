#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/Object.h"

namespace brindle::engine3d {

// How a loader finds the files a model needs (its materials' textures, an OBJ's material
// library, a glTF's buffers): beside the model, under `dependencyBaseUrl` when set, or where
// `mapUrl` sends a name; `mapUrlToData` hands the data itself (bytes or bitmap data). With
// `includeDependencies` false no other file is read.
class AssetLoaderContext : public Object {
  BRINDLE_OBJECT
 public:
  explicit AssetLoaderContext(bool includeDependencies = true, std::string dependencyBaseUrl = "")
      : includeDependencies(includeDependencies), dependencyBaseUrl(std::move(dependencyBaseUrl)) {}
  void mapUrl(const std::string& originalUrl, const std::string& newUrl);
  void mapUrlToData(const std::string& originalUrl, const Value& data);
  // Where `url` is mapped to, or "" when it is not.
  std::string mappingFor(const std::string& url) const;
  // The data mapped to `url`, or null.
  Value dataFor(const std::string& url) const;

  bool includeDependencies;
  std::string dependencyBaseUrl;
  // How a model's own file names are handled: "" (as given) or a base of its own.
  std::string overrideAbsolutePaths;

 private:
  std::vector<std::pair<std::string, std::string>> urls_;
  std::vector<std::pair<std::string, Value>> data_;
};

using AssetLoaderContextPtr = std::shared_ptr<AssetLoaderContext>;

}  // namespace brindle::engine3d
