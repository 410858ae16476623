/*
 * Exposes the mutex to scripts as acquire, release and tryAcquire; being recursive, it needs one
 * release for each successful acquire.
 */
#include "core/Mutex.h"

#include "core/ClassBuilder.h"

namespace brindle {

const ClassInfo& Mutex::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Mutex>("brindle.thread.Mutex")
      .constructor<>()
      .method("acquire", &Mutex::lock)
      .method("release", &Mutex::unlock)
      .method("tryAcquire", &Mutex::try_lock)
      .build();
  return info;
}

}  // namespace brindle
