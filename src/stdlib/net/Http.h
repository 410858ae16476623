#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Bytes.h"
#include "core/Function.h"
#include "core/Object.h"
#include "core/Record.h"
#include "util/HttpTransfer.h"

namespace brindle::net {

// An HTTP/1.1 client for one URL: headers and parameters are set first, then `request` (GET,
// or POST when asked) or `customRequest` (any method, with a body when there is post data or
// `post` is true) runs the exchange. Redirects are followed; TLS peers are verified against the
// system's trusted roots; `cnxTimeout` bounds both connecting and each wait for data.
//
// Callbacks: `onStatus(code)` once the final response's head is in; then `onData(text)` (and
// `onBytes(bytes)`) for a status below 400, or `onError(message)` for a failed exchange or a
// status of 400 or more ("Http Error #404"), the body still in `responseData`.
//
// On the thread that runs the frame loop, a request never blocks: it runs in the background
// and the callbacks arrive between frames. On any other thread (script threads, web requests)
// the request runs on that thread and the callbacks have run when it returns. `cancel` stops a
// running request; nothing more is reported for it.
class Http : public Object {
  BRINDLE_OBJECT
 public:
  explicit Http(std::string url = "") : url(std::move(url)) {}

  std::string url;
  // The body as text, null before a response. When the body goes to a script function it is
  // held as a StringBlock, which scripts see as a string and which crosses into the script
  // without a copy; host code reads it through `responseBytes` or the block's `view`.
  Value responseData;
  BytesPtr responseBytes() const;  // the same as bytes
  RecordPtr responseHeaders;
  double cnxTimeout = 10;
  // Runs the request on the calling thread even on the frame loop's (for callers that need the
  // answer before they return).
  bool blocking = false;
  FunctionPtr onData, onBytes, onError, onStatus;

  // The proxy every request of the process goes through: { host, port, auth = { user, pass } },
  // or null for none. The end of a run clears it.
  static Value proxy();
  static void setProxy(const Value& proxy);

  void setHeader(const std::string& name, const std::string& value);
  void addHeader(const std::string& name, const std::string& value);
  void setParameter(const std::string& name, const std::string& value);
  void addParameter(const std::string& name, const std::string& value);
  // Text or bytes to send as the body; null for none.
  void setPostData(const Value& data);
  void setPostBytes(const BytesPtr& data);

  void request(bool post);
  // `output` (an output stream, or null) receives the body in place of `onData`; a socket of
  // one's own is not supported; `method` (null: GET or POST) may be any method token.
  void customRequest(bool post, const Value& output, const Value& sock, const Value& method);
  void cancel();
  bool running() const { return running_; }

  // How a request made on the frame loop's thread reaches that thread again; installed by the
  // layer that owns the loop. Without it every request runs on its caller's thread.
  static std::function<void(std::function<void()>)> postToLoop;
  static std::function<bool()> onLoopThread;
  // Stops every request running in the background.
  static void cancelAll();

 private:
  struct Outcome;
  HttpTransfer::Request build(bool post, const std::string& method) const;
  void deliver(Outcome& outcome, const Value& output);
  bool toScript() const;
  std::string_view bodyText() const;

  std::vector<HttpTransfer::Header> headers_;
  std::vector<std::pair<std::string, std::string>> params_;
  bool hasPostData_ = false;
  std::string postData_;
  std::shared_ptr<HttpTransfer> transfer_;
  bool running_ = false;
};

using HttpPtr = std::shared_ptr<Http>;

}  // namespace brindle::net
