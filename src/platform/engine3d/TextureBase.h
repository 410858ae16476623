#pragma once

#include <cstdint>
#include <memory>

#include "platform/display/events/EventDispatcher.h"

namespace brindle::engine3d {

struct GpuTexture;

// What materials sample: a 2D texture or a cube of six. The pixels are uploaded at the first
// draw, and again after they change.
class TextureBase : public display::EventDispatcher {
  BRINDLE_OBJECT
 public:
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual bool isCube() const { return false; }
  // Marks the pixels as changed: they are uploaded again at the next draw.
  void invalidateContent() { ++version_; }
  uint64_t version() const { return version_; }
  // Releases the GPU copy.
  virtual void dispose();

  std::shared_ptr<GpuTexture> gpu;
  bool generateMipmaps = true;

 protected:
  uint64_t version_ = 1;
};

using TextureBasePtr = std::shared_ptr<TextureBase>;

}  // namespace brindle::engine3d
