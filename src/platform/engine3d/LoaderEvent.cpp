/*
 * Registers the event with the class system: its four-argument constructor, the three fields that
 * say which file is meant, what went wrong and whether it was a dependency, and the type names as
 * static string properties.
 */
#include "platform/engine3d/LoaderEvent.h"

#include "core/ClassBuilder.h"

namespace brindle::engine3d {

const ClassInfo& LoaderEvent::staticClassInfo() {
  using L = LoaderEvent;
  static const ClassInfo info = ClassBuilder<L>("brindle.engine3d.LoaderEvent")
      .base<display::Event>()
      .constructor<std::string, std::string, std::string, bool>()
      .field("url", &L::url)
      .field("message", &L::message)
      .field("isDependency", &L::isDependency)
      .staticProperty("RESOURCE_COMPLETE", [] { return std::string(RESOURCE_COMPLETE); })
      .staticProperty("DEPENDENCY_COMPLETE", [] { return std::string(DEPENDENCY_COMPLETE); })
      .staticProperty("LOAD_ERROR", [] { return std::string(LOAD_ERROR); })
      .build();
  return info;
}

}  // namespace brindle::engine3d
