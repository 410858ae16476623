/*
 * Loads small models through Loader3D and checks the scene, or the error, that comes out. The
 * fixtures are built in memory, written to a temporary folder, loaded by path, and then awaited by
 * running frames until the loader reports. Most describe one square of four corners and two
 * triangles, so the same expectations serve several formats. Corrupt files are made by cutting or
 * altering the good ones, which ties those tests to the exact bytes the builders produce.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/display/window/Lib.h"
#include "platform/engine3d/Asset3DEvent.h"
#include "platform/engine3d/BitmapTexture.h"
#include "platform/engine3d/ColorMaterial.h"
#include "platform/engine3d/Loader3D.h"
#include "platform/engine3d/LoaderEvent.h"
#include "platform/engine3d/Mesh.h"
#include "platform/engine3d/TextureMaterial.h"
#include "platform/display/drawing/BitmapData.h"
#include "stdlib/Base64.h"

namespace test {
namespace {

using namespace brindle;
using namespace brindle::engine3d;

// A folder of model files that the loader reads by their own paths (not as project paths).
struct ModelFolder {
  // The initialiser copies the current reader before the body replaces it, so that the destructor
  // can restore it. The process id keeps parallel runs apart, but two of these objects alive in
  // one process would share a folder, and the first to go would delete it for both.
  ModelFolder() : saved(Loader3D::reader()) {
    Loader3D::reader() = Loader3D::readFile;
    root = std::filesystem::temp_directory_path() / ("brindle-models-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
  }
  ~ModelFolder() {
    Loader3D::reader() = saved;
    // With an error code, remove_all reports a failed removal there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string write(const std::string& name, const std::string& content) {
    // The stream is a temporary, closed at the end of this statement, so the content is written
    // out before the path is handed to a loader.
    std::ofstream(root / name, std::ios::binary) << content;
    return (root / name).string();
  }
  std::filesystem::path root;
  Loader3D::Reader saved;
};

// Runs frames until the loader reports, for at most five seconds.
struct Outcome {
  // The asset types stand in the order their events came. After a timeout `complete` is false and
  // `error` is empty, which tells it apart from a reported failure.
  std::vector<std::string> assets;
  std::string error;
  bool complete = false;
};
Outcome await(const Loader3DPtr& loader) {
  // The listeners stay on the loader after this function returns, so they share ownership of the
  // result; a reference to a local would dangle if an event came late. Callers run load() first,
  // so this counts on load() reporting in a later frame and not before it returns.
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
    // A failed dependency, such as a texture, does not end the wait, since the model itself can
    // still complete.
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
  // Searches depth first in child order and gives null when there is no mesh below the node. The
  // node itself is not tested.
  for (const auto& child : node.children()) {
    if (auto mesh = std::dynamic_pointer_cast<Mesh>(child)) return mesh;
    if (auto mesh = firstMesh(*child)) return mesh;
  }
  return nullptr;
}

// The face is one polygon of four position/texture pairs, with indices counted from 1, so the
// loader has to split it to reach the two triangles the test expects. The library is named without
// a folder and must be found beside the model.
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
  // Each case gets a new loader, so no listener or error carries over. Only a part of the message
  // is compared, as the cause is what matters here.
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
  // With the models in /tmp/brindle-models-N, two ".." reach the root and the third has nothing
  // left to climb, which leaves /etc/missing.png. The expected url holds as long as the folder is
  // at most three levels deep.
  folder.write("quad.mtl", "newmtl red\nKd 1 0 0\nmap_Kd ../../../etc/missing.png\n");
  auto loader = std::make_shared<Loader3D>();
  std::vector<std::string> dependencyErrors;
  // await() passes over dependency errors, so the test collects them with a listener of its own,
  // added before the load starts.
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

// The same quad, two triangles over four corners, in each format the loader reads.
const float kQuadCorners[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
// Corners 0 and 2 are the shared diagonal. The indices take 12 bytes and the corners 48, sizes the
// glTF text below repeats.
const uint16_t kQuadTriangles[6] = {0, 1, 2, 0, 2, 3};

template <typename T>
void put(std::string& out, T value) {
  // Copies the value as it lies in memory, so the files come out right on a little-endian machine,
  // the order 3DS and glTF use. The argument's type sets the width written, which is why callers
  // spell out uint16_t and uint32_t.
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// 3DS: chunks of a 16-bit id and a 32-bit length that counts the 6-byte header.
std::string chunk(uint16_t id, const std::string& body) {
  std::string out;
  put(out, id);
  // The version chunk, for example, has a body of 4 bytes and so the length 10. A body may itself
  // be a row of finished chunks, so nested chunks are built from the inside out.
  put(out, static_cast<uint32_t>(body.size() + 6));
  return out + body;
}
std::string quad3ds() {
  std::string vertices, faces;
  put(vertices, uint16_t{4});
  for (float f : kQuadCorners) put(vertices, f);
  put(faces, uint16_t{2});
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 3; ++k) put(faces, kQuadTriangles[t * 3 + k]);
    // A face is four 16-bit words: three corner indices and then its flags. Without this word the
    // second face would be read out of step.
    put(faces, uint16_t{0});
  }
  std::string version;
  put(version, uint32_t{3});
  std::string mesh = chunk(0x4100, chunk(0x4110, vertices) + chunk(0x4120, faces));
  // The keyframer's node for the object, as modelling tools write it: it names the object.
  std::string nodeId, nodeHeader = std::string("quad", 5);
  put(nodeId, uint16_t{0});
  for (uint16_t v : {uint16_t{0}, uint16_t{0}, uint16_t{0xFFFF}}) put(nodeHeader, v);
  std::string keyframer = chunk(0xB000, chunk(0xB002, chunk(0xB030, nodeId) + chunk(0xB010, nodeHeader)));
  // The length 5 keeps the zero that ends the name in the file. The outermost chunk wraps
  // everything, so its length is the size of the whole file, 156 bytes.
  return chunk(0x4D4D, chunk(0x0002, version) + chunk(0x3D3D, chunk(0x4000, std::string("quad", 5) + mesh)) + keyframer);
}

// glTF 2 with its one buffer inline as a base64 data URI; the base colour texture, when
// named, is a file beside the model.
std::string quadGltf(const std::string& texture = "") {
  // 12 floats make 48 bytes and 6 indices make 12, 60 in all. The byteLength and byteOffset values
  // in the JSON are written by hand and must change along with this data.
  std::string buffer;
  for (float f : kQuadCorners) put(buffer, f);
  for (uint16_t i : kQuadTriangles) put(buffer, i);
  // Both forms end in a comma because "buffers" follows in the JSON. The texture name goes in
  // unescaped, so it must hold no quotes or backslashes.
  std::string material = texture.empty()
      ? R"("materials":[{"name":"paint"}],)"
      : R"("materials":[{"name":"paint","pbrMetallicRoughness":{"baseColorTexture":{"index":0}}}],)"
        R"("textures":[{"source":0}],"images":[{"uri":")" + texture + R"("}],)";
  return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0,"name":"quad"}],)"
         R"("meshes":[{"name":"quad","primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]}],)" +
         material +
         R"("buffers":[{"byteLength":60,"uri":"data:application/octet-stream;base64,)" + sys::Base64::encode(buffer) +
         R"("}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":48},{"buffer":0,"byteOffset":48,"byteLength":12}],)"
         R"("accessors":[{"bufferView":0,"componentType":5126,"count":4,"type":"VEC3","min":[-1,-1,0],"max":[1,1,0]},)"
         R"({"bufferView":1,"componentType":5123,"count":6,"type":"SCALAR"}]})";
}

// One input at offset 0 means one index for each corner in <p>, six for the two triangles. The
// count of 4 with a stride of 3 uses up the 12 floats.
const char* kQuadDae = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_geometries>
    <geometry id="quad-mesh" name="quad">
      <mesh>
        <source id="quad-positions">
          <float_array id="quad-positions-array" count="12">-1 -1 0 1 -1 0 1 1 0 -1 1 0</float_array>
          <technique_common>
            <accessor source="#quad-positions-array" count="4" stride="3">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>
        <vertices id="quad-vertices"><input semantic="POSITION" source="#quad-positions"/></vertices>
        <triangles count="2"><input semantic="VERTEX" source="#quad-vertices" offset="0"/><p>0 1 2 0 2 3</p></triangles>
      </mesh>
    </geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene" name="scene">
      <node id="quad" name="quad"><instance_geometry url="#quad-mesh"/></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";

// FBX in its text form: one mesh model, its geometry a single four-cornered polygon (the
// last index of a polygon is stored as its complement).
const char* kQuadFbx = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings:  {
	Version: 1000
}
Objects:  {
	Geometry: 100, "Geometry::quad", "Mesh" {
		Vertices: *12 {
			a: -1,-1,0,1,-1,0,1,1,0,-1,1,0
		}
		PolygonVertexIndex: *4 {
			a: 0,1,2,-4
		}
		GeometryVersion: 124
	}
	Model: 200, "Model::quad", "Mesh" {
		Version: 232
	}
}
Connections:  {
	C: "OO",100,200
	C: "OO",200,0
}
)";

// All the formats must give the same mesh, whether the file stores triangles or, as the FBX does,
// one polygon: its last index -4 is the complement of 3, so the corners are 0, 1, 2, 3.
TEST(ModelLoader, EachFormatLoadsItsQuad) {
  ModelFolder folder;
  auto paint = std::make_shared<display::BitmapData>(2, 2, false, 0xFF00FF00);
  BytesPtr png = paint->encode(nullptr, Value("png"));
  // write() creates no folders, so "maps" has to exist before the picture is written into it.
  std::filesystem::create_directories(folder.root / "maps");
  folder.write("maps/paint.png", std::string(png->data().begin(), png->data().end()));
  struct Case {
    const char* file;
    std::string content;
    bool textured;
  } cases[] = {
      {"quad.3ds", quad3ds(), false},
      {"quad.dae", kQuadDae, false},
      {"quad.gltf", quadGltf(), false},
      {"quad.fbx", kQuadFbx, false},
      {"painted.gltf", quadGltf("maps/paint.png"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto loader = std::make_shared<Loader3D>();
    loader->load(Value(folder.write(c.file, c.content)));
    Outcome out = await(loader);
    ASSERT_TRUE(out.complete) << out.error;
    EXPECT_EQ(std::count(out.assets.begin(), out.assets.end(), "mesh"), 1);
    auto mesh = firstMesh(*loader);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->name, "quad");
    ASSERT_EQ(mesh->geometry()->subGeometries().size(), 1u);
    const auto& sub = *mesh->geometry()->subGeometries()[0];
    // Four and not six: the corners on the diagonal must stay shared between the two triangles.
    EXPECT_EQ(sub.numVertices(), 4);
    EXPECT_EQ(sub.numTriangles(), 2);
    auto textured = std::dynamic_pointer_cast<TextureMaterial>(mesh->material());
    // Checks both ways: the untextured files must not end up with a TextureMaterial either.
    EXPECT_EQ(textured != nullptr, c.textured);
    if (textured) {
      auto bitmap = std::dynamic_pointer_cast<BitmapTexture>(textured->texture());
      ASSERT_TRUE(bitmap);
      // PNG loses nothing, so the colour can be compared exactly; getPixel leaves out the alpha of
      // 0xFF00FF00.
      EXPECT_EQ(bitmap->bitmapData()->getPixel(0, 0), 0x00FF00u) << "the texture found beside the model";
    }
  }
}

TEST(ModelLoader, CorruptFilesOfEachFormatGiveLoadErrorsNamingTheCause) {
  ModelFolder folder;
  // The headers, the version chunk and the object's name fill the first 39 bytes, so the cut
  // leaves a single byte of the vertex chunk's header.
  std::string truncated3ds = quad3ds().substr(0, 40);
  std::string bad3ds = quad3ds();
  // Byte 2 is the lowest byte of the length, after the 16-bit id. It turns 156 into 255, which is
  // too long only while the whole file stays shorter than that.
  bad3ds[2] = '\xFF';  // the main chunk claims more bytes than the file has
  // A buffer of 60 bytes by its length whose data holds 30: the indices lie past its end.
  std::string shortBuffer = quadGltf();
  // Skips the 7 characters of "base64," to reach the data. Four characters carry 3 bytes, so the
  // 40 kept of 80 give 30 bytes, while the JSON still says 60.
  size_t data = shortBuffer.find("base64,") + 7;
  shortBuffer.erase(data + 40, shortBuffer.find('"', data) - data - 40);
  struct Case {
    const char* file;
    std::string content;
  } cases[] = {
      {"cut.3ds", truncated3ds},
      {"long.3ds", bad3ds},
      {"cut.dae", std::string(kQuadDae).substr(0, 400)},
      {"notxml.dae", "COLLADA? no"},
      {"buffer.gltf", shortBuffer},
      {"cut.gltf", quadGltf().substr(0, 120)},
      {"cut.fbx", std::string(kQuadFbx).substr(0, 200)},
      {"binary.fbx", std::string("Kaydara FBX Binary  \0\x1a\0", 23) + "\xE8\x1C\0\0garbage"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto loader = std::make_shared<Loader3D>();
    loader->load(Value(folder.write(c.file, c.content)));
    Outcome out = await(loader);
    EXPECT_FALSE(out.complete);
    // The message names the file without its folder, unlike the one for a missing path below.
    std::string prefix = std::string("Cannot read the model ") + c.file + ": ";
    EXPECT_EQ(out.error.substr(0, prefix.size()), prefix) << out.error;
    EXPECT_GT(out.error.size(), prefix.size() + 3) << "the importer's reason follows: " << out.error;
  }
  // A missing file gives the same message whatever its extension, with the full path and no
  // importer's reason.
  for (const char* missing : {"none.3ds", "none.dae", "none.gltf", "none.fbx"}) {
    auto loader = std::make_shared<Loader3D>();
    loader->load(Value((folder.root / missing).string()));
    EXPECT_EQ(await(loader).error, "Path not found: " + (folder.root / missing).string());
  }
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
  // Works on the strings alone; none of these files need exist. The first ".." uses up /models and
  // the other two are dropped, giving /x.png. An absolute name, with a drive letter or a leading
  // slash, keeps only its last part and is looked for beside the model.
  for (const auto& c : cases) EXPECT_EQ(Loader3D::resolve(c.base, c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace test
