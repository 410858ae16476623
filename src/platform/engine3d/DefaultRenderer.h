#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/display/display3D/Context3D.h"
#include "platform/engine3d/EntityCollector.h"
#include "platform/engine3d/RenderableMergeSort.h"

namespace brindle::engine3d {

class View3D;
class TextureBase;

// The GPU copy of a sub-geometry: interleaved vertices and 16-bit indices, in chunks of at
// most 65536 vertices, made in one context.
struct GpuGeometry {
  std::weak_ptr<Object> context;
  uint64_t version = 0;
  struct Chunk {
    display3D::VertexBuffer3DPtr vertices;
    display3D::IndexBuffer3DPtr indices;
    int triangles = 0;
  };
  std::vector<Chunk> chunks;
  // A particle mesh's vertices change every frame: a buffer kept for them.
  display3D::VertexBuffer3DPtr dynamicVertices;
};

// The GPU copy of a texture, made in one context.
struct GpuTexture {
  std::weak_ptr<Object> context;
  uint64_t version = 0;
  display3D::TextureBasePtr texture;
  bool mipmapped = false;
};

// Draws a view's scene with Phong lighting: one GLSL program per kind of material (colour or
// texture, with or without an environment map, static or particles) and lighting (how many
// point and directional lights, whether an alpha threshold discards), made once per context.
// Per frame: the camera and each light picker's lights are set once per program; per object
// only its transform; per material its colours. Opaque parts draw near to far grouped by
// material, then the sky box, then blended parts far to near. At most four point lights and
// four directional lights light a material; light probes add their ambient light.
class DefaultRenderer : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  static constexpr int kMaxPointLights = 4;
  static constexpr int kMaxDirectionalLights = 4;

  DefaultRenderer();
  ~DefaultRenderer() override;
  void render(View3D& view, display3D::Context3D& context);
  // Copies the next frame into `bitmap` (before it is presented).
  void queueSnapshot(const display::BitmapDataPtr& bitmap) { snapshot_ = bitmap; }
  // Frees the programs and the helper buffers.
  void dispose();

  const EntityCollector& collector() const { return *collector_; }
  // Number of draw calls in the last frame.
  int drawCalls() const { return drawCalls_; }

  // The GPU copies, made or refreshed for `context`.
  static GpuGeometry& upload(SubGeometry& sub, display3D::Context3D& context);
  static display3D::TextureBasePtr upload(TextureBase& texture, display3D::Context3D& context);

 private:
  enum Flags { kTextured = 1, kEnvMap = 2, kParticles = 4, kSky = 8, kBackground = 16 };
  display3D::Program3DPtr& program(display3D::Context3D& context, int flags);
  void drawItem(View3D& view, display3D::Context3D& context, const EntityCollector::Item& item,
                const Matrix3D& viewMatrix);
  void setLights(display3D::Context3D& context, MaterialBase& material);
  void setMaterial(display3D::Context3D& context, MaterialBase& material);
  // The variant bits of a material's program: alpha test, lit, point and directional lights.
  static int lightingVariant(MaterialBase& material);
  void drawSky(display3D::Context3D& context, SkyBox& sky, Camera3D& camera);
  void drawBackground(display3D::Context3D& context, TextureBase& texture);

  std::weak_ptr<Object> context_;
  // Programs by variant: the material kind, then the lighting (see lightingVariant).
  std::unordered_map<int, display3D::Program3DPtr> programs_;
  display3D::VertexBuffer3DPtr skyVertices_, quadVertices_;
  display3D::IndexBuffer3DPtr skyIndices_, quadIndices_;
  EntityCollectorPtr collector_;
  RenderableMergeSort sorter_;
  display::BitmapDataPtr snapshot_;
  int drawCalls_ = 0;
  // What is set in the context now, so that unchanged constants are not sent again.
  int currentFlags_ = -1;
  const StaticLightPicker* currentPicker_ = nullptr;
  const MaterialBase* currentMaterial_ = nullptr;
  int currentCulling_ = -1;
  const display3D::VertexBuffer3D* currentVertices_ = nullptr;
  const SubGeometry* currentSub_ = nullptr;
  GpuGeometry* currentGpu_ = nullptr;
  const MaterialBase* variantMaterial_ = nullptr;
  int variantBits_ = 0;
  bool currentBlend_ = false;
  std::string currentBlendMode_;
  std::array<float, 4 * 32> fragment_{};
  std::array<float, 4 * 16> vertex_{};
};

using DefaultRendererPtr = std::shared_ptr<DefaultRenderer>;

}  // namespace brindle::engine3d
