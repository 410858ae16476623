/*
 * Publishes the memory services to scripts and carries them out through glibc and procfs, so it is
 * tied to Linux.
 */
#include "platform/display/window/System.h"

#include <malloc.h>

#include <fstream>

#include "core/ClassBuilder.h"

namespace brindle::display {

const ClassInfo& System::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<System>("brindle.system.System")
      .staticMethod("gc", [] { System::gc(); })
      .staticProperty("totalMemory", [] { return System::totalMemory(); })
      .build();
  return info;
}

void System::gc() { malloc_trim(0); }

// The second number in statm is the resident page count: 256 pages give 1048576 bytes. An
// unreadable file gives 0.
int64_t System::totalMemory() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

}  // namespace brindle::display
