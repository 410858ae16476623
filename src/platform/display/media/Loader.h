#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/media/LoaderInfo.h"
#include "platform/display/net/HttpFetch.h"

namespace brindle::display {

// Loads an image (PNG or JPEG, also GIF and BMP) and shows it as a Bitmap child. The file is
// read and decoded at the call; the content appears, and the events go to
// `contentLoaderInfo`, in the next frame, so that listeners added after the call still hear
// them: "complete" after a good load, "ioError" (an IOErrorEvent) for a file that cannot be
// read or decoded.
class Loader : public DisplayObjectContainer {
  BRINDLE_OBJECT
 public:
  Loader();

  const DisplayObjectPtr& content() const { return content_; }
  const LoaderInfoPtr& contentLoaderInfo() const { return info_; }

  // `request` is a path, a "file:" URL, an http or https URL, or an object with a `url` member
  // (a URLRequest is loaded with its method, data and headers). Relative paths are taken from
  // the application directory; URLs of other schemes raise an error.
  void load(const Value& request);
  void loadBytes(const std::vector<uint8_t>& bytes);
  // Removes the content (dispatching "unload") and drops a load in progress.
  void unload();
  // Drops a load in progress: its content and events never arrive.
  void close();

 private:
  void start(const std::string& url, std::vector<uint8_t> data, bool fromFile);
  void loadRemote(const std::string& url, const Value& request);
  // Reports `message` as an "ioError" in the next frame.
  void fail(const std::string& message, int errorID);
  DisplayObjectPtr content_;
  LoaderInfoPtr info_;
  uint64_t loadId_ = 0;
  HttpFetchPtr fetch_;
};

using LoaderPtr = std::shared_ptr<Loader>;

}  // namespace brindle::display
