/*
 * Publishes a LoaderInfo's record of the loaded file to scripts and clears that record for another
 * load. The properties are registered with getters alone, while the fields are public to C++ code.
 */
#include "platform/display/media/LoaderInfo.h"

#include "core/ClassBuilder.h"
#include "platform/display/media/Loader.h"

namespace brindle::display {

const ClassInfo& LoaderInfo::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LoaderInfo>("brindle.display.LoaderInfo")
      .base<EventDispatcher>()
      .property("loader", &LoaderInfo::loader)
      .property("content", &LoaderInfo::content)
      .property("url", [](LoaderInfo& i) { return i.url; })
      .property("contentType", [](LoaderInfo& i) { return i.contentType; })
      .property("bytesLoaded", [](LoaderInfo& i) { return i.bytesLoaded; })
      .property("bytesTotal", [](LoaderInfo& i) { return i.bytesTotal; })
      .property("width", [](LoaderInfo& i) { return i.width; })
      .property("height", [](LoaderInfo& i) { return i.height; })
      .property("bytes", [](LoaderInfo& i) { return i.bytes; })
      .build();
  return info;
}

// Asks the loader at each call instead of keeping a copy; the result is null once the loader has
// gone.
DisplayObjectPtr LoaderInfo::content() const {
  auto l = loader();
  return l ? l->content() : nullptr;
}

// Leaves `loader_` as it is, so the link to the loader outlasts a reset.
void LoaderInfo::reset(std::string newUrl, double total) {
  url = std::move(newUrl);
  contentType.clear();
  bytesLoaded = 0;
  bytesTotal = total;
  width = height = 0;
  bytes = nullptr;
}

}  // namespace brindle::display
