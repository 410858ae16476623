#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brindle::engine3d {

// A model file read into plain data, with no engine objects yet, so that parsing can run off
// the main thread. Positions and normals are in the engine's left-handed space, triangles
// wound clockwise from the front, texture coordinates with v down.
struct ParsedModel {
  struct Mesh {
    std::string name;
    std::vector<float> positions, normals, uvs;
    std::vector<uint32_t> indices;
    int material = -1;
  };
  struct Material {
    std::string name;
    uint32_t diffuse = 0xCCCCCC;
    uint32_t specular = 0xFFFFFF;
    double opacity = 1;
    double shininess = 50;
    bool twoSided = false;
    std::string texture;  // a file name, or "*n" for the n-th embedded texture
  };
  struct Texture {
    std::string hint;                // the format of `encoded` ("png", "jpg"), or ""
    std::vector<uint8_t> encoded;    // an image file's bytes, or empty
    int width = 0, height = 0;
    std::vector<uint32_t> argb;      // raw pixels when not encoded
  };
  struct Node {
    std::string name;
    std::array<double, 16> transform{};  // column-major, as Matrix3D keeps it
    std::vector<int> meshes;
    std::vector<Node> children;
  };
  std::vector<Mesh> meshes;
  std::vector<Material> materials;
  std::vector<Texture> textures;
  Node root;
};

// Reads OBJ, 3DS, Collada, glTF 2 (text and binary), FBX and the other formats of Open
// Asset Import. The files a model needs while it is parsed (an OBJ's material library, a
// glTF's buffers) come from `files`, by the names the model gives; a name missing there reads
// as a missing file. Failures are Errors with the importer's reason.
class ModelParser {
 public:
  // `name` is the model's own file name (its extension tells the format).
  static ParsedModel parse(const std::string& name, const std::vector<uint8_t>& data,
                           const std::map<std::string, std::vector<uint8_t>>& files);
  // The files a model names that the parser will ask for: an OBJ's "mtllib" lines, a text
  // glTF's buffer and image URIs (not data: URIs).
  static std::vector<std::string> dependencies(const std::string& name, const std::vector<uint8_t>& data);
};

}  // namespace brindle::engine3d
