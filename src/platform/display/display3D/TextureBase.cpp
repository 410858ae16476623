/*
 * Holds the OpenGL side shared by the texture classes: storage, uploads, mip levels, render
 * targets and the count of GPU bytes. Pixels from a bitmap or a byte array are checked with
 * `checkLevel`, turned into straight RGBA rows and written by `storeLevel`. The bits in
 * `uploaded_` record which levels of each face have content, and they decide how far down the
 * chain sampling may go. Framebuffers and the depth buffer are made only when a face is first
 * rendered into.
 */
#include "platform/display/display3D/TextureBase.h"

#include <algorithm>
#include <vector>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/display3D/Context3D.h"
#include "platform/display/display3D/GLDevice.h"

namespace brindle::display3D {

namespace {

// Halves with rounding down but never below 1: a side of 5 gives 5, 2, 1, 1.
int levelSize(int size, int level) { return std::max(1, size >> level); }

// Cairo's premultiplied 0xAARRGGBB words to straight-alpha RGBA bytes.
void unpremultiply(const uint32_t* src, uint8_t* dst, int count) {
  // Dividing by alpha undoes the premultiplication, and adding half of it rounds to nearest: alpha
  // 128 with red 64 gives (16320 + 64) / 128 = 128. Alpha 255 needs no change and alpha 0 would
  // divide by zero, so both keep their colour. The `min` caps a colour larger than its alpha.
  for (int i = 0; i < count; ++i) {
    uint32_t p = src[i];
    uint32_t a = p >> 24;
    uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    if (a != 0 && a != 255) {
      r = std::min(255u, (r * 255 + a / 2) / a);
      g = std::min(255u, (g * 255 + a / 2) / a);
      b = std::min(255u, (b * 255 + a / 2) / a);
    }
    dst[4 * i] = static_cast<uint8_t>(r);
    dst[4 * i + 1] = static_cast<uint8_t>(g);
    dst[4 * i + 2] = static_cast<uint8_t>(b);
    dst[4 * i + 3] = static_cast<uint8_t>(a);
  }
}

}  // namespace

const ClassInfo& TextureBase::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<TextureBase>("brindle.display3D.textures.TextureBase")
      .base<Resource3D>()
      .property("width", [](TextureBase& t) { return t.width(); })
      .property("height", [](TextureBase& t) { return t.height(); })
      .build();
  return info;
}

// Sizes and formats are refused before any OpenGL object exists, so those errors have nothing to
// clean up.
TextureBase::TextureBase(Context3D& context, int width, int height, bool cube, bool mipmapped, TextureFormat format,
                         const char* operation)
    : Resource3D(context), width_(width), height_(height), cube_(cube), mipmapped_(mipmapped) {
  GLDevice& device = context.device(operation);
  int limit = cube ? device.maxCubeMapSize() : device.maxTextureSize();
  if (width < 1 || height < 1 || width > limit || height > limit) {
    throw Error(std::string(operation) + ": a texture of " + std::to_string(width) + "x" + std::to_string(height) +
                " is not possible (1 to " + std::to_string(limit) + " pixels a side)");
  }
  if (format == TextureFormat::Compressed || format == TextureFormat::CompressedAlpha) {
    throw Error(std::string(operation) + ": compressed texture formats are not supported");
  }
  levels_ = 1;
  // Counts levels until the longer side reaches 1: 8x4 gives 4 levels, 8x4, 4x2, 2x1 and 1x1.
  if (mipmapped) {
    while ((std::max(width, height) >> levels_) > 0) ++levels_;
  }
  const GLFunctions& gl = device.gl();
  GLenum target = glTarget();
  gl.GenTextures(1, &texture_);
  gl.BindTexture(target, texture_);
  for (int face = 0; face < (cube ? 6 : 1); ++face) {
    GLenum faceTarget = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face) : GL_TEXTURE_2D;
    for (int level = 0; level < levels_; ++level) {
      // The null pointer allocates storage without defining its content. Later uploads only
      // replace pixels, which needs each level to exist already.
      gl.TexImage2D(faceTarget, level, GL_RGBA8, levelSize(width, level), levelSize(height, level), 0, GL_RGBA,
                    GL_UNSIGNED_BYTE, nullptr);
    }
  }
  gl.TexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
  // Keeps sampling on level 0 until uploads or `generateLevels` have filled more of the chain.
  gl.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
  gl.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.BindTexture(target, 0);
  context.invalidateBindings();
  if (device.drain()) {
    // When a constructor throws, the destructor of its own class does not run, so the texture name
    // has to be deleted by hand.
    gl.DeleteTextures(1, &texture_);
    texture_ = 0;
    throw Error(std::string(operation) + ": the driver refuses a texture of " + std::to_string(width) + "x" +
                std::to_string(height));
  }
  recount();
}

unsigned TextureBase::glTarget() const { return cube_ ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D; }

// Adds four bytes per pixel over the levels. A mipmapped 4x4 texture has (16 + 4 + 1) * 4 = 84
// bytes, a cube of that size 504. The depth buffer is added after the multiplication because the
// faces share a single one.
void TextureBase::recount() {
  int64_t bytes = 0;
  for (int level = 0; level < levels_; ++level) {
    bytes += static_cast<int64_t>(levelSize(width_, level)) * levelSize(height_, level) * 4;
  }
  if (cube_) bytes *= 6;
  int faces = 0;
  for (unsigned f : framebuffers_) faces += f != 0;
  (void)faces;
  if (depthStencil_) bytes += static_cast<int64_t>(width_) * height_ * 4;
  setGpuMemory(bytes);
}

void TextureBase::releaseGL() {
  const GLFunctions& gl = GLDevice::current()->gl();
  // Framebuffers go before the buffers attached to them, and zeroed names keep a second call from
  // deleting anything again.
  for (unsigned& f : framebuffers_) {
    if (f) gl.DeleteFramebuffers(1, &f);
    f = 0;
  }
  if (depthStencil_) gl.DeleteRenderbuffers(1, &depthStencil_);
  depthStencil_ = 0;
  if (texture_) gl.DeleteTextures(1, &texture_);
  texture_ = 0;
}

// Also throws when the texture has been disposed, which is why `owner` is called without using its
// result.
void TextureBase::checkLevel(const char* operation, int face, int level) const {
  owner(operation);
  if (level < 0 || level >= levels_) {
    throw Error(std::string(operation) + ": mip level " + std::to_string(level) + " is outside 0.." +
                std::to_string(levels_ - 1));
  }
  if (face < 0 || face >= (cube_ ? 6 : 1)) {
    throw Error(std::string(operation) + ": side " + std::to_string(face) + " is outside 0.." +
                std::to_string(cube_ ? 5 : 0));
  }
}

// Expects a checked face and level, and as many RGBA bytes as that level needs.
void TextureBase::storeLevel(int face, int level, const uint8_t* rgba) {
  Context3D& context = owner("upload");
  GLDevice& device = context.device("upload");
  const GLFunctions& gl = device.gl();
  GLenum target = glTarget();
  GLenum faceTarget = cube_ ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face) : GL_TEXTURE_2D;
  gl.BindTexture(target, texture_);
  // The rows are packed without padding, so the driver must not assume any.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.TexSubImage2D(faceTarget, level, 0, 0, levelSize(width_, level), levelSize(height_, level), GL_RGBA,
                   GL_UNSIGNED_BYTE, rgba);
  uploaded_[face] |= 1u << level;
  // Sampling uses the levels uploaded without a gap from level 0 (on every side).
  uint32_t all = ~0u;
  // A level counts only if each face has it: a cube with level 1 on five sides stays at level 0.
  // With levels 0, 1 and 3 uploaded, the gap at 2 stops the search and the top is 1.
  for (int f = 0; f < (cube_ ? 6 : 1); ++f) all &= uploaded_[f];
  int top = 0;
  while (top + 1 < levels_ && (all >> (top + 1) & 1)) ++top;
  gl.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, top);
  gl.BindTexture(target, 0);
  context.invalidateBindings();
  device.check("texture upload");
}

void TextureBase::uploadBitmap(const char* operation, const display::BitmapData& bitmap, int face, int level) {
  checkLevel(operation, face, level);
  bitmap.check();
  int w = levelSize(width_, level), h = levelSize(height_, level);
  if (bitmap.width() != w || bitmap.height() != h) {
    throw Error(std::string(operation) + ": the bitmap is " + std::to_string(bitmap.width()) + "x" +
                std::to_string(bitmap.height()) + ", mip level " + std::to_string(level) + " is " + std::to_string(w) +
                "x" + std::to_string(h));
  }
  cairo_surface_t* surface = bitmap.surface();
  // Cairo may still hold pending drawing, which has to reach the memory before the pixels are read
  // directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    // Rows are stepped by the stride, because Cairo may pad them, while the output rows follow
    // each other without a gap.
    unpremultiply(reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride),
                  rgba.data() + static_cast<size_t>(y) * w * 4, w);
  }
  storeLevel(face, level, rgba.data());
}

void TextureBase::uploadBgra(const char* operation, const Bytes& bytes, int64_t byteOffset, int face, int level) {
  checkLevel(operation, face, level);
  int w = levelSize(width_, level), h = levelSize(height_, level);
  int64_t needed = static_cast<int64_t>(w) * h * 4;
  int64_t size = static_cast<int64_t>(bytes.data().size());
  // Subtracting the offset from the size, once it is known to lie within it, avoids an overflowing
  // sum.
  if (byteOffset < 0 || byteOffset > size || size - byteOffset < needed) {
    throw Error(std::string(operation) + ": mip level " + std::to_string(level) + " needs " + std::to_string(needed) +
                " bytes from offset " + std::to_string(byteOffset) + ", the byte array holds " + std::to_string(size));
  }
  const uint8_t* p = bytes.data().data() + byteOffset;
  std::vector<uint8_t> rgba(static_cast<size_t>(needed));
  for (int64_t i = 0; i < needed; i += 4) {
    // Swaps blue and red: bytes 10, 20, 30, 255 become 30, 20, 10, 255. Alpha is copied and the
    // colours are not divided by it, unlike for bitmaps.
    rgba[static_cast<size_t>(i)] = p[i + 2];
    rgba[static_cast<size_t>(i + 1)] = p[i + 1];
    rgba[static_cast<size_t>(i + 2)] = p[i];
    rgba[static_cast<size_t>(i + 3)] = p[i + 3];
  }
  storeLevel(face, level, rgba.data());
}

void TextureBase::generateLevels() {
  Context3D& context = owner("generateMipmaps");
  GLDevice& device = context.device("generateMipmaps");
  const GLFunctions& gl = device.gl();
  GLenum target = glTarget();
  gl.BindTexture(target, texture_);
  // Mipmap generation stops at the maximum level, so the limit set by earlier uploads has to be
  // raised first. It stays there, as the full chain is filled afterwards.
  gl.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, levels_ - 1);
  gl.GenerateMipmap(target);
  gl.BindTexture(target, 0);
  // Marks the whole chain as filled: 4 levels give the bits 1111. Shifting a 32-bit value by 32 is
  // undefined, hence the separate case.
  for (uint32_t& u : uploaded_) u = (levels_ >= 32) ? ~0u : ((1u << levels_) - 1);
  context.invalidateBindings();
  device.check("generateMipmaps");
}

// Returns the framebuffer that draws into level 0 of the given face and leaves it bound. It is
// made on the first request for that face and reused afterwards.
unsigned TextureBase::framebuffer(int face, bool depthAndStencil) {
  Context3D& context = owner("setRenderToTexture");
  GLDevice& device = context.device("setRenderToTexture");
  const GLFunctions& gl = device.gl();
  if (face < 0 || face >= (cube_ ? 6 : 1)) {
    throw Error("setRenderToTexture: surface " + std::to_string(face) + " is outside 0.." + std::to_string(cube_ ? 5 : 0));
  }
  unsigned& fb = framebuffers_[face];
  if (!fb) {
    gl.GenFramebuffers(1, &fb);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fb);
    GLenum faceTarget = cube_ ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face) : GL_TEXTURE_2D;
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, faceTarget, texture_, 0);
  } else {
    gl.BindFramebuffer(GL_FRAMEBUFFER, fb);
  }
  // One depth and stencil buffer of the texture's size serves all its faces. It is made the first
  // time it is asked for, and `recount` then adds its bytes.
  if (depthAndStencil && !depthStencil_) {
    gl.GenRenderbuffers(1, &depthStencil_);
    gl.BindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    recount();
  }
  // Attached anew on each call, since a reused framebuffer may have been set up the other way;
  // name 0 detaches the buffer.
  gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                             depthAndStencil ? depthStencil_ : 0);
  // What is rendered shows on level 0 only.
  uploaded_[face] |= 1u;
  GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
  device.check("setRenderToTexture");
  if (status != GL_FRAMEBUFFER_COMPLETE) throw Error("setRenderToTexture: the texture cannot be rendered into");
  return fb;
}

}  // namespace brindle::display3D
