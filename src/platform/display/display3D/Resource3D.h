#pragma once

#include <cstdint>
#include <memory>

#include "core/Object.h"

namespace brindle::display3D {

class Context3D;

// What a Context3D makes (buffers, textures, programs): it lives in the context's OpenGL
// objects, counts their bytes in the context's GPU memory, and is freed by its own `dispose`,
// by the context's `dispose`, or when the last reference to it goes. Using it once freed
// raises an error naming it.
class Resource3D : public Object {
  BRINDLE_OBJECT
 public:
  ~Resource3D() override;
  Resource3D(const Resource3D&) = delete;
  Resource3D& operator=(const Resource3D&) = delete;

  // Frees the OpenGL objects and the bytes counted for them; a second call does nothing.
  void dispose();
  bool disposed() const { return disposed_; }
  // Bytes this resource holds on the GPU.
  int64_t gpuMemory() const { return bytes_; }
  // The context, or an error when it or this resource has been disposed.
  Context3D& owner(const char* operation) const;

 protected:
  explicit Resource3D(Context3D& context);
  // Deletes the OpenGL objects; the context is current when this runs.
  virtual void releaseGL() = 0;
  // Frees what is left; each concrete class calls it from its destructor (the virtual
  // releaseGL cannot be reached from this class's own destructor).
  void releaseOnDestruction();
  // Changes the bytes counted for this resource (and its context).
  void setGpuMemory(int64_t bytes);
  virtual const char* kind() const = 0;

 private:
  friend class Context3D;
  // Called by the context's dispose: free everything, forget the context.
  void releaseByContext();

  Context3D* context_;
  std::weak_ptr<Object> contextAlive_;
  int64_t bytes_ = 0;
  bool disposed_ = false;
};

}  // namespace brindle::display3D
