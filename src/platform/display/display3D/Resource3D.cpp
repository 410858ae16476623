#include "platform/display/display3D/Resource3D.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/display3D/Context3D.h"
#include "platform/display/display3D/GLDevice.h"

namespace brindle::display3D {

const ClassInfo& Resource3D::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Resource3D>("brindle.display3D.Resource3D")
      .method("dispose", &Resource3D::dispose)
      .property("disposed", [](Resource3D& r) { return r.disposed(); })
      .property("gpuMemory", [](Resource3D& r) { return r.gpuMemory(); })
      .build();
  return info;
}

Resource3D::Resource3D(Context3D& context)
    : context_(&context), contextAlive_(context.weak_from_this()) {
  context.track(this);
}

Resource3D::~Resource3D() {
  // A concrete class has released everything by now; only the bookkeeping is left.
  if (!disposed_ && context_ && !contextAlive_.expired()) context_->untrack(this);
}

void Resource3D::releaseOnDestruction() {
  // Freed with the context when the context went first.
  if (disposed_ || !context_ || contextAlive_.expired()) return;
  try {
    dispose();
  } catch (const std::exception&) {
    // A context used off its thread: its own disposal frees the names later.
  }
}

Context3D& Resource3D::owner(const char* operation) const {
  if (disposed_ || !context_) throw Error(std::string(operation) + ": the " + kind() + " has been disposed");
  return *context_;
}

void Resource3D::setGpuMemory(int64_t bytes) {
  if (context_) context_->addGpuMemory(bytes - bytes_);
  bytes_ = bytes;
}

void Resource3D::dispose() {
  if (disposed_ || !context_) return;
  Context3D* context = context_;
  GLDevice& device = context->device("dispose");
  releaseGL();
  device.drain();
  setGpuMemory(0);
  disposed_ = true;
  context->untrack(this);
  // A draw must see that what it had bound is gone.
  context->invalidateBindings();
  context_ = nullptr;
}

void Resource3D::releaseByContext() {
  if (disposed_) return;
  releaseGL();
  setGpuMemory(0);
  disposed_ = true;
  context_ = nullptr;
}

}  // namespace brindle::display3D
