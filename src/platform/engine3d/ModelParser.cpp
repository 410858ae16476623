/*
 * Reads a model from memory through Assimp and copies the result into plain structures that
 * outlive the importer. The importer opens files through MemorySystem, which finds them by name in
 * the caller's buffers and serves each as a MemoryStream. After the import, parse copies meshes,
 * materials and embedded textures in their original order, because nodes, meshes and texture names
 * refer to them by index. It then walks the node tree. A separate text scan lists the side files a
 * model names, so a caller can collect them before parsing.
 */
#include "platform/engine3d/ModelParser.h"

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "core/Error.h"

namespace brindle::engine3d {

namespace {

// A file served from memory.
class MemoryStream : public Assimp::IOStream {
 public:
  explicit MemoryStream(const std::vector<uint8_t>& data) : data_(data) {}
  // Follows fread: only whole elements are copied and their count is returned. With 10 bytes,
  // position 4, size 4 and count 3, one element fits, so the position becomes 8 and the result is
  // 1. The zero check guards the division.
  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0) return 0;
    size_t available = (data_.size() - pos_) / size;
    size_t n = std::min(count, available);
    std::memcpy(buffer, data_.data() + pos_, n * size);
    pos_ += n * size;
    return n;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    size_t base = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? pos_ : data_.size();
    // Checking the offset alone first keeps the sum from wrapping round, as for a negative offset
    // converted to size_t. A refused seek leaves the position alone, so it never exceeds the data
    // size and the subtraction in Read cannot underflow.
    if (offset > data_.size() || base + offset > data_.size()) return aiReturn_FAILURE;
    pos_ = base + offset;
    return aiReturn_SUCCESS;
  }
  size_t Tell() const override { return pos_; }
  size_t FileSize() const override { return data_.size(); }
  void Flush() override {}

 private:
  // A reference, not a copy: the caller's buffer must outlive the stream.
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
};

// The model and the files it needs, by name; nothing else of the file system is reachable.
class MemorySystem : public Assimp::IOSystem {
 public:
  MemorySystem(std::string name, const std::vector<uint8_t>& data,
               const std::map<std::string, std::vector<uint8_t>>& files)
      : name_(std::move(name)), data_(data), files_(files) {}
  bool Exists(const char* file) const override { return find(file) != nullptr; }
  char getOsSeparator() const override { return '/'; }
  // Returning null tells the importer that the file cannot be opened. A stream handed out here is
  // owned by the importer until it comes back through Close, which deletes it.
  Assimp::IOStream* Open(const char* file, const char* mode) override {
    if (std::strchr(mode, 'w')) return nullptr;
    const std::vector<uint8_t>* data = find(file);
    return data ? new MemoryStream(*data) : nullptr;
  }
  void Close(Assimp::IOStream* stream) override { delete stream; }

 private:
  // Tries the model itself, then the full name, then the part after the last slash. For
  // "./textures/wood.png" the keys tried are "textures/wood.png" and then "wood.png".
  const std::vector<uint8_t>* find(const char* file) const {
    std::string f(file);
    while (f.rfind("./", 0) == 0) f = f.substr(2);
    if (f == name_) return &data_;
    auto it = files_.find(f);
    if (it != files_.end()) return &it->second;
    // The importer may ask with the model's folder before the name.
    size_t slash = f.find_last_of("/\\");
    if (slash != std::string::npos) {
      it = files_.find(f.substr(slash + 1));
      if (it != files_.end()) return &it->second;
    }
    return nullptr;
  }
  std::string name_;
  const std::vector<uint8_t>& data_;
  const std::map<std::string, std::vector<uint8_t>>& files_;
};

// Adding 0.5 rounds to nearest instead of truncating, and clamping stops a bright channel from
// spilling into its neighbour. Red 1, green 0.5, blue 0 gives 0xFF8000. Alpha is dropped.
uint32_t packColor(const aiColor4D& c) {
  auto ch = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

void readNode(const aiNode& in, ParsedModel::Node& out) {
  out.name = in.mName.C_Str();
  const aiMatrix4x4& m = in.mTransformation;
  const float rows[4][4] = {{m.a1, m.a2, m.a3, m.a4}, {m.b1, m.b2, m.b3, m.b4},
                            {m.c1, m.c2, m.c3, m.c4}, {m.d1, m.d2, m.d3, m.d4}};
  // Assimp names its elements by row, while the output runs column by column. The x translation,
  // a4, is at row 0 and column 3 and so lands at index 12.
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) out.transform[c * 4 + r] = rows[r][c];
  }
  for (unsigned i = 0; i < in.mNumMeshes; ++i) out.meshes.push_back(static_cast<int>(in.mMeshes[i]));
  // Sized once before the recursion, so the references passed down stay valid.
  out.children.resize(in.mNumChildren);
  for (unsigned i = 0; i < in.mNumChildren; ++i) readNode(*in.mChildren[i], out.children[i]);
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// non-ASCII bytes can be.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

ParsedModel ModelParser::parse(const std::string& name, const std::vector<uint8_t>& data,
                               const std::map<std::string, std::vector<uint8_t>>& files) {
  if (data.empty()) throw Error("The model file " + name + " is empty");
  Assimp::Importer importer;
  // The importer takes ownership of the handler and deletes it, so it must be allocated with new
  // and not freed here.
  importer.SetIOHandler(new MemorySystem(name, data, files));
  // Points and lines are dropped: only triangles are drawn. Normals the file lacks are made by
  // SubGeometry from the converted triangles (the importer's own would face the old way).
  importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
  // Sorting by primitive type splits mixed meshes and is the step that applies the removal setting
  // above. The left-handed conversion also flips the winding and the v coordinate.
  unsigned flags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                   aiProcess_ConvertToLeftHanded | aiProcess_SortByPType | aiProcess_ValidateDataStructure;
  // The scene belongs to the importer and dies with it on return, hence the copying below.
  const aiScene* scene = importer.ReadFile(name, flags);
  if (!scene || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || !scene->mRootNode) {
    std::string why = importer.GetErrorString();
    throw Error("Cannot read the model " + name + ": " + (why.empty() ? "no scene in it" : why));
  }
  ParsedModel model;
  for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
    const aiMesh& in = *scene->mMeshes[i];
    ParsedModel::Mesh out;
    out.name = in.mName.C_Str();
    out.material = static_cast<int>(in.mMaterialIndex);
    out.positions.reserve(in.mNumVertices * 3);
    for (unsigned v = 0; v < in.mNumVertices; ++v) {
      out.positions.insert(out.positions.end(), {in.mVertices[v].x, in.mVertices[v].y, in.mVertices[v].z});
      // Normals and coordinates stay empty when the mesh has none; otherwise they run parallel to
      // the positions, with three and two floats per vertex.
      if (in.mNormals) out.normals.insert(out.normals.end(), {in.mNormals[v].x, in.mNormals[v].y, in.mNormals[v].z});
      if (in.mTextureCoords[0]) {
        out.uvs.insert(out.uvs.end(), {in.mTextureCoords[0][v].x, in.mTextureCoords[0][v].y});
      }
    }
    for (unsigned f = 0; f < in.mNumFaces; ++f) {
      const aiFace& face = in.mFaces[f];
      if (face.mNumIndices != 3) continue;
      out.indices.insert(out.indices.end(), {face.mIndices[0], face.mIndices[1], face.mIndices[2]});
    }
    model.meshes.push_back(std::move(out));
  }
  for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
    const aiMaterial& in = *scene->mMaterials[i];
    ParsedModel::Material out;
    aiString s;
    if (in.Get(AI_MATKEY_NAME, s) == AI_SUCCESS) out.name = s.C_Str();
    aiColor4D c;
    // The base colour wins over the diffuse one, and with neither the structure's default grey
    // remains.
    if (in.Get(AI_MATKEY_BASE_COLOR, c) == AI_SUCCESS || in.Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS) {
      out.diffuse = packColor(c);
    }
    if (in.Get(AI_MATKEY_COLOR_SPECULAR, c) == AI_SUCCESS) out.specular = packColor(c);
    float f;
    if (in.Get(AI_MATKEY_OPACITY, f) == AI_SUCCESS) out.opacity = std::clamp(f, 0.0f, 1.0f);
    // A shininess of zero or less is ignored in favour of the default.
    if (in.Get(AI_MATKEY_SHININESS, f) == AI_SUCCESS && f > 0) out.shininess = f;
    int twoSided = 0;
    if (in.Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS) out.twoSided = twoSided != 0;
    for (aiTextureType type : {aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE}) {
      if (in.GetTextureCount(type) > 0 && in.GetTexture(type, 0, &s) == AI_SUCCESS) {
        out.texture = s.C_Str();
        // Stops at the first texture found, so a diffuse one does not replace a base colour one.
        break;
      }
    }
    model.materials.push_back(std::move(out));
  }
  for (unsigned i = 0; i < scene->mNumTextures; ++i) {
    const aiTexture& in = *scene->mTextures[i];
    ParsedModel::Texture out;
    if (in.mHeight == 0) {
      // Compressed: mWidth is the byte count of an image file.
      const auto* bytes = reinterpret_cast<const uint8_t*>(in.pcData);
      out.encoded.assign(bytes, bytes + in.mWidth);
      out.hint = in.achFormatHint;
    } else {
      out.width = static_cast<int>(in.mWidth), out.height = static_cast<int>(in.mHeight);
      out.argb.reserve(static_cast<size_t>(in.mWidth) * in.mHeight);
      for (unsigned p = 0; p < in.mWidth * in.mHeight; ++p) {
        const aiTexel& t = in.pcData[p];
        // Channels are read by name, so their order in memory does not matter: opaque red becomes
        // 0xFFFF0000.
        out.argb.push_back(static_cast<uint32_t>(t.a) << 24 | static_cast<uint32_t>(t.r) << 16 |
                           static_cast<uint32_t>(t.g) << 8 | t.b);
      }
    }
    model.textures.push_back(std::move(out));
  }
  readNode(*scene->mRootNode, model.root);
  return model;
}

// Works on the raw text without importing anything. Other extensions, or none, give an empty list,
// and a file named twice is listed twice.
std::vector<std::string> ModelParser::dependencies(const std::string& name, const std::vector<uint8_t>& data) {
  std::vector<std::string> out;
  std::string ext = lower(name.substr(name.find_last_of('.') == std::string::npos ? name.size() : name.find_last_of('.')));
  std::string text(data.begin(), data.end());
  if (ext == ".obj") {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line.compare(start, 6, "mtllib") != 0) continue;
      std::string rest = line.substr(start + 6);
      size_t a = rest.find_first_not_of(" \t"), b = rest.find_last_not_of(" \t\r");
      // The rest of the line is taken as one name, so inner spaces survive while a trailing
      // carriage return is cut: " my scene.mtl\r" gives "my scene.mtl".
      if (a != std::string::npos) out.push_back(rest.substr(a, b - a + 1));
    }
  } else if (ext == ".gltf") {
    // Every "uri": "..." that is not inline data.
    size_t pos = 0;
    while ((pos = text.find("\"uri\"", pos)) != std::string::npos) {
      pos += 5;
      // If the colon is missing, the outer search starts at npos and also finds nothing, so the
      // check below ends the scan.
      size_t q1 = text.find('"', text.find(':', pos));
      if (q1 == std::string::npos) break;
      size_t q2 = text.find('"', q1 + 1);
      if (q2 == std::string::npos) break;
      std::string uri = text.substr(q1 + 1, q2 - q1 - 1);
      if (uri.rfind("data:", 0) != 0) out.push_back(uri);
      pos = q2 + 1;
    }
  }
  return out;
}

}  // namespace brindle::engine3d
