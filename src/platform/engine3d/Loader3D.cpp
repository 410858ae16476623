/*
 * Loads a model in stages that share one Job. load() and loadData() obtain the bytes, start()
 * gathers the dependent files and parses on a detached thread, and finish() turns the parsed model
 * into textures, materials, geometries and a tree of containers, announcing each as it goes. job_
 * identifies the current load: a posted result whose job is no longer job_ is dropped, which is
 * how stopLoad() or a newer load cancels an older one.
 */
#include "platform/engine3d/Loader3D.h"

#include <fstream>
#include <iterator>
#include <thread>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Trace.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/window/Lib.h"
#include "platform/engine3d/ArgOr.h"
#include "platform/engine3d/Asset3DEvent.h"
#include "platform/engine3d/BitmapTexture.h"
#include "platform/engine3d/ColorMaterial.h"
#include "platform/engine3d/LoaderEvent.h"
#include "platform/engine3d/Mesh.h"
#include "platform/engine3d/TextureMaterial.h"

namespace brindle::engine3d {

namespace {

// Accepts both kinds of slash, so "C:\models\car.obj" gives "car.obj" on any platform.
std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

BytesPtr Loader3D::readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Null means the file could not be opened; an empty file gives an empty Bytes instead.
  if (!in) return nullptr;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::make_shared<Bytes>(std::move(data));
}

namespace {

// An object counts only if its `url` member is a string. Anything else throws straight to the
// caller of load(), not as an event.
std::string urlOf(const Value& url) {
  if (url.isString()) return url.str();
  if (url.isObject()) {
    Value u = getMember(url, "url");
    if (u.isString()) return u.str();
  }
  throw Error("load: a path or a URL request expected, got " + url.toString());
}

}  // namespace

const ClassInfo& Loader3D::staticClassInfo() {
  using L = Loader3D;
  static const ClassInfo info = ClassBuilder<L>("brindle.engine3d.Loader3D")
      .base<ObjectContainer3D>()
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<L>(argOr(a, 0, true), argOr<std::string>(a, 1, ""));
      })
      .method("load", [](L& l, Args a) { l.load(arg<Value>(a, 0), arg<AssetLoaderContextPtr>(a, 1)); })
      .method("loadData", [](L& l, Args a) {
        l.loadData(arg<Value>(a, 0), arg<AssetLoaderContextPtr>(a, 1), argOr<std::string>(a, 2, "model.obj"));
      })
      .method("stopLoad", &L::stopLoad)
      .property("loading", &L::loading)
      .property("useAssetLibrary", [](L& l) { return l.useAssetLibrary; })
      .property("assetLibraryId", [](L& l) { return l.assetLibraryId; })
      .build();
  return info;
}

Loader3D::Reader& Loader3D::reader() {
  // One reader serves all loaders; assigning through the returned reference replaces it for later
  // reads.
  static Reader r = readFile;
  return r;
}

Loader3D::Loader3D(bool useAssetLibrary, const std::string& assetLibraryId)
    : useAssetLibrary(useAssetLibrary), assetLibraryId(assetLibraryId) {}

Loader3D::~Loader3D() = default;

// For base "models/car/car.obj" and name "../tex/./red.png" the joined path is
// "models/car/../tex/./red.png" and the result "models/tex/red.png". A base without a slash has no
// folder: find_last_of gives npos, and npos + 1 wraps to 0, an empty prefix.
std::string Loader3D::resolve(const std::string& base, const std::string& name) {
  std::string joined;
  // A colon in second place marks a drive letter, as in "C:\tex\red.png".
  bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'));
  if (absolute) {
    // A path from the machine the model was made on: the file is looked for beside the model.
    joined = base.substr(0, base.find_last_of('/') + 1) + baseName(name);
  } else {
    joined = base.substr(0, base.find_last_of('/') + 1) + name;
  }
  // Has to run before the split, which knows only forward slashes.
  for (char& c : joined) {
    if (c == '\\') c = '/';
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(start, end - start);
    if (part == "..") {
      // With nothing left to remove, ".." is ignored: "a/../../b" gives "b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // The split drops the empty part before a leading slash, so the slash is put back here.
  std::string out = joined.rfind('/', 0) == 0 ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

void Loader3D::load(const Value& url, const AssetLoaderContextPtr& context) {
  std::string path = urlOf(url);
  BytesPtr bytes;
  try {
    // A reader may throw or return null; both end in failLater(), so neither reaches the caller as
    // an exception.
    bytes = reader()(path);
  } catch (const std::exception& e) {
    failLater(path, e.what());
    return;
  }
  if (!bytes) {
    failLater(path, "Path not found: " + path);
    return;
  }
  start(path, bytes->data(), context);
}

void Loader3D::loadData(const Value& data, const AssetLoaderContextPtr& context, const std::string& name) {
  std::vector<uint8_t> bytes;
  if (auto b = data.bytes()) bytes = b->data();
  else if (auto o = data.as<Bytes>()) bytes = o->data();
  else if (data.isString()) bytes.assign(data.str().begin(), data.str().end());
  else throw Error("loadData: bytes or text expected, got " + data.toString());
  // `name` takes the place of a path from here on: dependencies are resolved against it and events
  // carry it as their url.
  start(name, std::move(bytes), context);
}

// The parsing thread is not interrupted. It holds its own reference to the job and runs to its
// end, and its posted result then finds that job_ has changed.
void Loader3D::stopLoad() { job_.reset(); }

void Loader3D::fail(const std::string& url, const std::string& message, bool dependency) {
  // The error is an event, as a failed load is in any loader; without a listener it is traced.
  if (!hasEventListener(LoaderEvent::LOAD_ERROR)) {
    BRINDLE_TRACE("brindle.engine3d.Loader3D", message);
    return;
  }
  dispatchEvent(std::make_shared<LoaderEvent>(LoaderEvent::LOAD_ERROR, url, message, dependency));
}

void Loader3D::failLater(const std::string& url, const std::string& message) {
  auto job = std::make_shared<Job>();
  job->url = url;
  job->error = message;
  // Takes the place of any load in progress, whose result is then dropped, and keeps loading()
  // true until the error is reported.
  job_ = job;
  // A weak pointer, so that a waiting callback does not keep the loader alive. shared_from_this()
  // needs the loader to be owned by a shared_ptr already.
  std::weak_ptr<Loader3D> self = std::static_pointer_cast<Loader3D>(shared_from_this());
  display::Lib::post([job, self] {
    auto loader = self.lock();
    if (!loader || loader->job_ != job) return;
    loader->job_.reset();
    loader->fail(job->url, job->error, false);
  });
}

void Loader3D::start(const std::string& url, std::vector<uint8_t> data, const AssetLoaderContextPtr& context) {
  auto job = std::make_shared<Job>();
  job->url = url;
  job->data = std::move(data);
  job->context = context ? context : std::make_shared<AssetLoaderContext>();
  // The files the parser asks for are read here, on the main thread, where the project's files
  // may be read; the parsing thread touches nothing but the job.
  if (job->context->includeDependencies) {
    for (const std::string& name : ModelParser::dependencies(url, job->data)) {
      // Data supplied by the context comes first, then its path mapping, then a path resolved
      // beside the model. textureFor in finish() follows the same order.
      Value mapped = job->context->dataFor(name);
      if (auto b = mapped.bytes()) {
        job->files[name] = b->data();
        continue;
      }
      std::string path = job->context->mappingFor(name);
      if (path.empty()) {
        // resolve() drops whatever follows the last slash, so a folder needs one at its end:
        // "assets/tex" with "a.png" would otherwise give "assets/a.png".
        std::string base = job->context->dependencyBaseUrl.empty() ? url : job->context->dependencyBaseUrl + "/";
        path = resolve(base, name);
      }
      try {
        // Stored under the name the parser listed, not under the path it was found at.
        if (BytesPtr b = reader()(path)) job->files[name] = b->data();
      } catch (const std::exception&) {
        // Missing: the parser reports what it lacks, or goes on without it.
      }
    }
  }
  // Set before the thread starts, because the posted callback compares its job with this one.
  job_ = job;
  std::weak_ptr<Loader3D> self = std::static_pointer_cast<Loader3D>(shared_from_this());
  std::thread([job, self] {
    try {
      job->model = ModelParser::parse(baseName(job->url), job->data, job->files);
    } catch (const std::exception& e) {
      job->error = e.what();
    }
    // Frees the source bytes early; finish() builds from job->model.
    job->data.clear();
    job->files.clear();
    display::Lib::post([job, self] {
      auto loader = self.lock();
      if (!loader || loader->job_ != job) return;
      // Cleared before any event goes out, so a listener sees loading() as false and can start
      // another load, which this one will not overwrite.
      loader->job_.reset();
      if (!job->error.empty()) {
        loader->fail(job->url, job->error, false);
        return;
      }
      loader->finish(job);
    });
  }).detach();
}

void Loader3D::finish(const std::shared_ptr<Job>& job) {
  const ParsedModel& model = job->model;
  auto announce = [this](const Value& asset, const char* type) {
    // Skips making an event when nobody listens, as a large model would create one for each
    // object.
    if (hasEventListener(Asset3DEvent::ASSET_COMPLETE)) {
      dispatchEvent(std::make_shared<Asset3DEvent>(Asset3DEvent::ASSET_COMPLETE, asset, type));
    }
  };
  // Textures, once each.
  std::map<std::string, BitmapTexturePtr> textures;
  auto textureFor = [&](const std::string& name) -> BitmapTexturePtr {
    if (name.empty() || !job->context->includeDependencies) return nullptr;
    auto found = textures.find(name);
    if (found != textures.end()) return found->second;
    BitmapTexturePtr texture;
    std::string path;
    try {
      display::BitmapDataPtr bitmap;
      // A name such as "*2" means the model's own texture at index 2. If no number follows the
      // star, stoul throws and the failure is reported below like any other.
      if (name[0] == '*') {
        size_t index = std::stoul(name.substr(1));
        if (index >= model.textures.size()) throw Error("no embedded texture " + name);
        const auto& t = model.textures[index];
        if (!t.encoded.empty()) {
          bitmap = display::BitmapData::fromBytes(std::make_shared<Bytes>(t.encoded));
        } else {
          bitmap = std::make_shared<display::BitmapData>(t.width, t.height, true, 0);
          for (int y = 0; y < t.height; ++y) {
            // Pixels are stored row by row: at width 4, x 1 and y 2 the index is 9. The cast keeps
            // the product from overflowing int.
            for (int x = 0; x < t.width; ++x) bitmap->setPixel32(x, y, t.argb[static_cast<size_t>(y) * t.width + x]);
          }
        }
        path = job->url + name;
      } else {
        Value mapped = job->context->dataFor(name);
        if (auto b = mapped.as<display::BitmapData>()) {
          bitmap = b;
        } else if (auto bytes = mapped.bytes()) {
          bitmap = display::BitmapData::fromBytes(bytes);
        } else {
          path = job->context->mappingFor(name);
          if (path.empty()) {
            std::string base = job->context->dependencyBaseUrl.empty() ? job->url : job->context->dependencyBaseUrl + "/";
            path = resolve(base, name);
          }
          BytesPtr file = reader()(path);
          if (!file) throw Error("Path not found: " + path);
          bitmap = display::BitmapData::fromBytes(file);
        }
      }
      texture = std::make_shared<BitmapTexture>(bitmap);
      announce(Value(texture), "texture");
    } catch (const std::exception& e) {
      // `path` is still empty if the failure came before one was settled, for example with bytes
      // supplied by the context; the event then carries the texture's name.
      fail(path.empty() ? name : path, std::string("Cannot load the texture ") + name + ": " + e.what(), true);
    }
    // A failure is stored too, as null, so a missing file shared by several materials is reported
    // once.
    textures[name] = texture;
    return texture;
  };
  std::vector<MaterialBasePtr> materials;
  for (const auto& m : model.materials) {
    MaterialBasePtr material;
    // A null texture, whether unnamed, switched off or failed, leaves the material with its plain
    // colour.
    if (auto texture = textureFor(m.texture)) {
      auto t = std::make_shared<TextureMaterial>(texture, true, true, true);
      material = t;
    } else {
      material = std::make_shared<ColorMaterial>(m.diffuse, m.opacity);
    }
    material->name = m.name;
    material->setSpecularColor(m.specular);
    material->gloss = m.shininess;
    material->bothSides = m.twoSided;
    if (m.opacity < 1) material->setAlpha(m.opacity);
    // One entry per parsed material, in the same order, because meshes refer to materials by
    // index.
    materials.push_back(material);
    announce(Value(material), "material");
  }
  std::vector<GeometryPtr> geometries;
  for (const auto& m : model.meshes) {
    // Made once per parsed mesh, so nodes that name the same index share one geometry.
    auto geometry = std::make_shared<Geometry>();
    auto sub = std::make_shared<SubGeometry>();
    sub->setData(m.positions, m.normals, m.uvs, m.indices);
    geometry->addSubGeometry(sub);
    geometries.push_back(geometry);
    announce(Value(geometry), "geometry");
  }
  // A std::function rather than auto, since the lambda has to call itself by name.
  std::function<void(const ParsedModel::Node&, ObjectContainer3D&)> build =
      [&](const ParsedModel::Node& node, ObjectContainer3D& parent) {
        for (int index : node.meshes) {
          // An index out of range is skipped here, while a bad material index below falls back to
          // a default ColorMaterial.
          if (index < 0 || static_cast<size_t>(index) >= geometries.size()) continue;
          const auto& pm = model.meshes[index];
          MaterialBasePtr material = pm.material >= 0 && static_cast<size_t>(pm.material) < materials.size()
                                         ? materials[pm.material]
                                         : std::make_shared<ColorMaterial>();
          auto mesh = std::make_shared<Mesh>(geometries[index], material);
          // The object's name is its node's, as the author named it: importers name the mesh
          // data itself after its index ("0") or its geometry's id ("quad-mesh").
          mesh->name = node.meshes.size() == 1 && !node.name.empty() ? node.name
                       : pm.name.empty()                            ? node.name
                                                                    : pm.name;
          parent.addChild(mesh);
          announce(Value(mesh), "mesh");
        }
        for (const auto& child : node.children) {
          auto container = std::make_shared<ObjectContainer3D>();
          container->name = child.name;
          Matrix3D m(child.transform);
          container->setTransform(m);
          parent.addChild(container);
          // The children are built before the container is announced, so its listeners receive it
          // already filled.
          build(child, *container);
          announce(Value(container), "container");
        }
      };
  auto root = std::make_shared<ObjectContainer3D>();
  root->name = model.root.name;
  root->setTransform(Matrix3D(model.root.transform));
  // Attached before building, so each mesh is already in the loader's tree when it is announced.
  addChild(root);
  build(model.root, *root);
  announce(Value(root), "container");
  // Sent last, and also after texture failures, which fail() has reported separately.
  dispatchEvent(std::make_shared<LoaderEvent>(LoaderEvent::RESOURCE_COMPLETE, job->url));
}

}  // namespace brindle::engine3d
