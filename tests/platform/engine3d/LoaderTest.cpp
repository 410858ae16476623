#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <thread>

#include "platform/display/window/Lib.h"
#include "platform/engine3d/Asset3DEvent.h"
#include "platform/engine3d/ColorMaterial.h"
#include "platform/engine3d/Loader3D.h"
#include "platform/engine3d/LoaderEvent.h"
#include "platform/engine3d/Mesh.h"
#include "platform/engine3d/TextureMaterial.h"
#include "platform/display/drawing/BitmapData.h"

namespace test {
namespace {

using namespace brindle;
using namespace brindle::engine3d;

// A folder of model files that the loader reads by their own paths (not as project paths).
struct ModelFolder {
  ModelFolder() : saved(Loader3D::reader()) {
    Loader3D::reader() = Loader3D::readFile;
    root = std::filesystem::temp_directory_path() / ("brindle-models-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
  }
  ~ModelFolder() {
    Loader3D::reader() = saved;
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string write(const std::string& name, const std::string& content) {
    std::ofstream(root / name, std::ios::binary) << content;
    return (root / name).string();
  }
  std::filesystem::path root;
  Loader3D::Reader saved;
};

// Runs frames until the loader reports, for at most five seconds.
struct Outcome {
  std::vector<std::string> assets;
  std::string error;
  bool complete = false;
};
Outcome await(const Loader3DPtr& loader) {
  auto out = std::make_shared<Outcome>();
  loader->addEventListener(Asset3DEvent::ASSET_COMPLETE, makeFunction([out](Args a) -> Value {
    out->assets.push_back(a[0].as<Asset3DEvent>()->assetType);
    return {};
  }));
  loader->addEventListener(LoaderEvent::RESOURCE_COMPLETE, makeFunction([out](Args) -> Value {
    out->complete = true;
    return {};
  }));
  loader->addEventListener(LoaderEvent::LOAD_ERROR, makeFunction([out](Args a) -> Value {
    auto e = a[0].as<LoaderEvent>();
    if (!e->isDependency) out->error = e->message;
    return {};
  }));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!out->complete && out->error.empty() && std::chrono::steady_clock::now() < deadline) {
    display::Lib::step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return *out;
}

// The model's nodes are containers; its meshes are below them.
MeshPtr firstMesh(ObjectContainer3D& node) {
  for (const auto& child : node.children()) {
    if (auto mesh = std::dynamic_pointer_cast<Mesh>(child)) return mesh;
    if (auto mesh = firstMesh(*child)) return mesh;
  }
  return nullptr;
}

const char* kQuadObj =
    "mtllib quad.mtl\n"
    "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "usemtl red\n"
    "f 1/1 2/2 3/3 4/4\n";

TEST(ModelLoader, AnObjWithItsMaterialLibraryAndTexture) {
  ModelFolder folder;
  std::string obj = folder.write("quad.obj", kQuadObj);
  folder.write("quad.mtl", "newmtl red\nKd 1 0 0\nmap_Kd red.png\n");
  auto red = std::make_shared<display::BitmapData>(2, 2, false, 0xFFFF0000);
  BytesPtr png = red->encode(nullptr, Value("png"));
  folder.write("red.png", std::string(png->data().begin(), png->data().end()));
  auto loader = std::make_shared<Loader3D>();
  loader->load(Value(obj));
  Outcome out = await(loader);
  ASSERT_TRUE(out.complete) << out.error;
  auto count = [&](const char* type) { return std::count(out.assets.begin(), out.assets.end(), type); };
  EXPECT_EQ(count("texture"), 1);
  EXPECT_EQ(count("geometry"), 1);
  EXPECT_EQ(count("mesh"), 1);
  EXPECT_EQ(out.assets.back(), "container") << "the model's root comes last";
  auto mesh = firstMesh(*loader);
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->geometry()->subGeometries()[0]->numTriangles(), 2);
  auto material = std::dynamic_pointer_cast<TextureMaterial>(mesh->material());
  ASSERT_TRUE(material) << "the texture was found beside the model";
  // The OBJ's right-handed quad faces +z there: here its front faces -z.
  EXPECT_NEAR(mesh->geometry()->subGeometries()[0]->normals()[2], -1, 1e-5);
}

TEST(ModelLoader, MissingAndCorruptFilesGiveLoadErrorsNamingTheCause) {
  ModelFolder folder;
  struct Case {
    const char* what;
    std::string path;
    const char* cause;
  } cases[] = {
      {"missing", (folder.root / "none.obj").string(), "Path not found"},
      {"corrupt", folder.write("bad.gltf", "{ this is not json"), "Cannot read the model"},
      {"empty", folder.write("empty.3ds", ""), "empty"},
  };
  for (const auto& c : cases) {
    auto loader = std::make_shared<Loader3D>();
    loader->load(Value(c.path));
    Outcome out = await(loader);
    EXPECT_FALSE(out.complete) << c.what;
    EXPECT_NE(out.error.find(c.cause), std::string::npos) << c.what << ": " << out.error;
  }
}

TEST(ModelLoader, AMissingTextureLeavesTheMaterialItsColour) {
  ModelFolder folder;
  std::string obj = folder.write("quad.obj", kQuadObj);
  folder.write("quad.mtl", "newmtl red\nKd 1 0 0\nmap_Kd ../../../etc/missing.png\n");
  auto loader = std::make_shared<Loader3D>();
  std::vector<std::string> dependencyErrors;
  loader->addEventListener(LoaderEvent::LOAD_ERROR, makeFunction([&](Args a) -> Value {
    if (a[0].as<LoaderEvent>()->isDependency) dependencyErrors.push_back(a[0].as<LoaderEvent>()->url);
    return {};
  }));
  loader->load(Value(obj));
  Outcome out = await(loader);
  ASSERT_TRUE(out.complete) << out.error;
  ASSERT_EQ(dependencyErrors.size(), 1u);
  // ".." never leaves the root: the name is looked for under it.
  EXPECT_EQ(dependencyErrors[0], "/etc/missing.png");
  auto mesh = firstMesh(*loader);
  ASSERT_TRUE(mesh);
  auto material = std::dynamic_pointer_cast<ColorMaterial>(mesh->material());
  ASSERT_TRUE(material);
  EXPECT_EQ(material->color(), 0xFF0000u);
}

TEST(ModelLoader, PathsResolveBesideTheModelAndNeverAboveTheRoot) {
  struct Case {
    const char* base;
    const char* name;
    const char* expected;
  } cases[] = {
      {"/models/car.obj", "car.mtl", "/models/car.mtl"},
      {"/models/car.obj", "tex/paint.png", "/models/tex/paint.png"},
      {"/models/car.obj", "../../../x.png", "/x.png"},
      {"/models/car.obj", "C:\\work\\paint.png", "/models/paint.png"},
      {"/models/car.obj", "/home/maker/paint.png", "/models/paint.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(Loader3D::resolve(c.base, c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace test
