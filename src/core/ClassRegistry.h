#pragma once

#include <vector>

namespace brindle {

class ClassInfo;

// Every host class built so far. A class joins when its ClassInfo is built (the first time
// anything asks for it) and leaves when that is destroyed; tools and tests walk the list to
// check what scripts and trace lines will see.
class ClassRegistry {
 public:
  static void add(const ClassInfo* info);
  static void remove(const ClassInfo* info);
  // The classes built so far, in the order they were built.
  static std::vector<const ClassInfo*> all();
};

}  // namespace brindle
