#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/HttpTransfer.h"

namespace brindle::display {

class URLRequest;

// Fetches a URL to bytes or to a file on a thread of its own and reports on the main thread,
// between frames, in this order: `onOpen`, then `onStatus` once the final response's head has
// arrived (http and https only), `onProgress` as bytes arrive (at most once a frame), and last
// either `onComplete` or `onError`. HTTP error statuses (404, 500) complete like any other
// response: the caller decides what a status means. After `cancel` nothing more is reported.
//
// Plain paths (relative to the application directory) and "file:" URLs are read the same way.
//
//   auto fetch = HttpFetch::start(request->transferRequest(), {
//       .onComplete = [](const HttpTransfer::Response& r, std::vector<uint8_t>& body) { ... },
//       .onError = [](const HttpFetch::Failure& f) { ... }});
class HttpFetch {
 public:
  struct Failure {
    std::string message;
    bool security = false;  // an untrusted peer or a redirect to another scheme
  };
  struct Handlers {
    std::function<void()> onOpen;
    std::function<void(const HttpTransfer::Response&)> onStatus;
    // Bytes so far and the announced total (-1 when none was announced).
    std::function<void(uint64_t loaded, int64_t total)> onProgress;
    // The body; empty when it went to a file.
    std::function<void(const HttpTransfer::Response&, std::vector<uint8_t>& body)> onComplete;
    std::function<void(const Failure&)> onError;
  };

  // Starts the fetch. With `toFile` the body is written there (and the file removed again when
  // the fetch fails or is cancelled); otherwise it is collected in memory.
  static std::shared_ptr<HttpFetch> start(HttpTransfer::Request request, Handlers handlers,
                                          std::string toFile = "");
  static std::shared_ptr<HttpFetch> start(const URLRequest& request, Handlers handlers,
                                          std::string toFile = "");
  // Stops every fetch that is still running: the teardown's "close every URL loader".
  static void cancelAll();
  // The file that a plain path or a "file:" URL names; nothing for other URLs.
  static std::optional<std::string> localPathOf(const std::string& url);

  void cancel();
  bool running() const;

  struct State;

 private:
  explicit HttpFetch(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

using HttpFetchPtr = std::shared_ptr<HttpFetch>;

}  // namespace brindle::display
