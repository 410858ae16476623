#pragma once

#include <memory>
#include <string>

#include "platform/display/media/ByteArray.h"
#include "platform/display/displaylist/DisplayObject.h"
#include "platform/display/events/EventDispatcher.h"

namespace brindle::display {

class Loader;

// What a Loader knows of the file it loads, and where its "open", "progress", "init",
// "complete", "ioError" and "unload" events are sent.
class LoaderInfo : public EventDispatcher {
  BRINDLE_OBJECT
 public:
  // Held weakly: the loader owns this object, and the loaded content refers to it.
  std::shared_ptr<Loader> loader() const { return loader_.lock(); }
  DisplayObjectPtr content() const;

  std::string url;
  std::string contentType;
  double bytesLoaded = 0;
  double bytesTotal = 0;
  int width = 0;
  int height = 0;
  // The loaded file as it was read; null until a load completes.
  ByteArrayPtr bytes;

 private:
  friend class Loader;
  void reset(std::string newUrl, double total);
  std::weak_ptr<Loader> loader_;
};

using LoaderInfoPtr = std::shared_ptr<LoaderInfo>;

}  // namespace brindle::display
