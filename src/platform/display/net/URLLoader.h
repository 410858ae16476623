#pragma once

#include <memory>
#include <string>

#include "platform/display/events/EventDispatcher.h"
#include "platform/display/net/HttpFetch.h"

namespace brindle::display {

// Loads a URL (http, https, a "file:" URL or a path) in the background and tells its listeners
// on the main thread, between frames: "open", "progress" (bytesLoaded, bytesTotal),
// "httpStatus" (status, headers, final URL), then "complete" with `data` set, or "ioError"
// (unreachable host, refused or broken connection, time-out, an HTTP status of 400 or more,
// whose body is still in `data`) or "securityError" (an untrusted certificate, a redirect to
// another scheme). An error nobody listens for goes where unhandled errors go. A loader that
// loads stays alive until its load ends, even when the script holds it no longer.
class URLLoader : public EventDispatcher {
  BRINDLE_OBJECT
 public:
  URLLoader() = default;

  Value data;
  std::string dataFormat = "text";
  double bytesLoaded = 0;
  double bytesTotal = 0;

  void load(const Value& request);
  // Stops the load in progress; none of its events arrive after this.
  void close();

 private:
  void fail(const std::string& type, const std::string& message, int errorID);
  HttpFetchPtr fetch_;
  int status_ = 0;
  std::string url_;
};

using URLLoaderPtr = std::shared_ptr<URLLoader>;

}  // namespace brindle::display
