#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/Bytes.h"
#include "platform/engine3d/AssetLoaderContext.h"
#include "platform/engine3d/ModelParser.h"
#include "platform/engine3d/ObjectContainer3D.h"

namespace brindle::engine3d {

class MaterialBase;

// A container that loads a model file (OBJ, 3DS, Collada, glTF 2, FBX, ...) into itself:
// the model's nodes become containers and its meshes Meshes with colour or texture
// materials, their textures read beside the model. Parsing runs off the main thread; the
// objects are made on the main thread, which then gets an "assetComplete" Asset3DEvent for
// each texture, material, geometry, mesh and container, and "resourceComplete" at the end. A
// file that is missing or cannot be parsed gives "loadError" with the cause instead; a missing
// texture gives "loadError" for that file (isDependency true) and its material keeps its
// colour.
class Loader3D : public ObjectContainer3D {
  BRINDLE_OBJECT
 public:
  // How files are read: the project's own lookup, installed by the host (project paths, from
  // the project folder or database); by default the file system. Returns null when the file
  // does not exist.
  using Reader = std::function<BytesPtr(const std::string& path)>;
  static Reader& reader();
  // The default reader: a file of the file system.
  static BytesPtr readFile(const std::string& path);

  explicit Loader3D(bool useAssetLibrary = true, const std::string& assetLibraryId = "");
  ~Loader3D() override;

  // `url` is a path or a URL request (its `url`).
  void load(const Value& url, const AssetLoaderContextPtr& context = nullptr);
  // The model's bytes themselves; `name` (or the context) tells the format by its extension.
  void loadData(const Value& data, const AssetLoaderContextPtr& context = nullptr,
                const std::string& name = "model.obj");
  // Forgets a load in progress: its result is dropped.
  void stopLoad();
  bool loading() const { return job_ != nullptr; }

  const bool useAssetLibrary;
  const std::string assetLibraryId;

  // Joins `name` to the folder of `base` and resolves "." and ".." (never above the root).
  static std::string resolve(const std::string& base, const std::string& name);

 private:
  // What a load carries between the main thread and the parsing thread.
  struct Job {
    std::string url;
    std::vector<uint8_t> data;
    std::map<std::string, std::vector<uint8_t>> files;
    AssetLoaderContextPtr context;
    ParsedModel model;
    std::string error;
  };
  void start(const std::string& url, std::vector<uint8_t> data, const AssetLoaderContextPtr& context);
  void finish(const std::shared_ptr<Job>& job);
  void fail(const std::string& url, const std::string& message, bool dependency);
  // A load that fails before it starts reports between frames, as any load does, so that
  // listeners added right after `load` hear of it.
  void failLater(const std::string& url, const std::string& message);
  std::shared_ptr<Job> job_;
};

using Loader3DPtr = std::shared_ptr<Loader3D>;

}  // namespace brindle::engine3d
