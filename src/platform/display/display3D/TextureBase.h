#pragma once

#include <cstdint>
#include <memory>

#include "core/Bytes.h"
#include "platform/display/display3D/Display3DTypes.h"
#include "platform/display/display3D/Resource3D.h"
#include "platform/display/drawing/BitmapData.h"

namespace brindle::display3D {

// A texture on the GPU (a 2D texture, a cube or a rectangle), sampled by programs and
// rendered into with Context3D::setRenderToTexture. Pixels are kept as RGBA with straight
// (not premultiplied) alpha, row 0 at the top, as a BitmapData shows them.
class TextureBase : public Resource3D {
  BRINDLE_OBJECT
 public:
  ~TextureBase() override { releaseOnDestruction(); }
  int width() const { return width_; }
  int height() const { return height_; }
  bool isCube() const { return cube_; }
  unsigned glName() const { return texture_; }
  unsigned glTarget() const;
  // The framebuffer that renders into `face` (a cube's side, 0 otherwise), with a depth and
  // stencil buffer when asked; made on first use and kept.
  unsigned framebuffer(int face, bool depthAndStencil);

 protected:
  TextureBase(Context3D& context, int width, int height, bool cube, bool mipmapped, TextureFormat format,
              const char* operation);
  void releaseGL() override;
  // Uploads a level of `face` from a bitmap of exactly the level's size.
  void uploadBitmap(const char* operation, const display::BitmapData& bitmap, int face, int level);
  // Uploads a level from BGRA bytes (the order of the "bgra" format) at `byteOffset`.
  void uploadBgra(const char* operation, const Bytes& bytes, int64_t byteOffset, int face, int level);
  // Fills the levels below `level` 0 from it (on the GPU).
  void generateLevels();

 private:
  void checkLevel(const char* operation, int face, int level) const;
  void storeLevel(int face, int level, const uint8_t* rgba);
  void recount();

  int width_, height_;
  bool cube_, mipmapped_;
  int levels_;
  unsigned texture_ = 0;
  unsigned framebuffers_[6] = {};
  unsigned depthStencil_ = 0;
  // Which levels hold pixels, a bit per level, per face.
  uint32_t uploaded_[6] = {};
};

using TextureBasePtr = std::shared_ptr<TextureBase>;

}  // namespace brindle::display3D
