/*
 * Turns one HttpFetch at a time into events and a decoded `data` value. `load` checks the request,
 * cancels the fetch before it, resets the counters and starts a new fetch whose handlers hold the
 * loader. Those handlers update the public fields first and dispatch afterwards, so listeners see
 * current values. Completion decodes the body by `dataFormat` and ends in "complete" or in `fail`,
 * which also serves transport errors.
 */
#include "platform/display/net/URLLoader.h"

#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "platform/display/events/HTTPStatusEvent.h"
#include "platform/display/events/IOErrorEvent.h"
#include "platform/display/events/ProgressEvent.h"
#include "platform/display/events/SecurityErrorEvent.h"
#include "platform/display/media/ByteArray.h"
#include "platform/display/net/URLRequest.h"
#include "platform/display/net/URLRequestHeader.h"
#include "platform/display/net/URLVariables.h"

namespace brindle::display {

namespace {

// The error numbers scripts written for the Flash API test for.
constexpr int kStreamError = 2032;
constexpr int kSecurityError = 2048;

// A string is wrapped in a new URLRequest, a URLRequest is used as it is, and null or any other
// value throws.
URLRequestPtr requestOf(const Value& request) {
  if (auto r = request.as<URLRequest>()) return r;
  if (request.isString()) return std::make_shared<URLRequest>(request.str());
  if (request.isNull()) throw Error("Parameter request must be non-null");
  throw Error("Parameter request must be a URLRequest or a URL, not " + request.toString());
}

}  // namespace

const ClassInfo& URLLoader::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<URLLoader>("brindle.net.URLLoader")
      .base<EventDispatcher>()
      .constructor([](Args a) -> ObjectPtr {
        auto loader = std::make_shared<URLLoader>();
        // Loading starts only once the shared pointer exists, because `load` calls
        // `shared_from_this`.
        if (!arg<Value>(a, 0).isNull()) loader->load(arg<Value>(a, 0));
        return loader;
      })
      .field("data", &URLLoader::data)
      .property("dataFormat", [](URLLoader& l) { return l.dataFormat; },
                [](URLLoader& l, const Value& v) {
                  std::string f = v.toString();
                  // Checked before the assignment, so a rejected name leaves the old format in
                  // place.
                  if (f != "text" && f != "binary" && f != "variables") {
                    throw Error("Unknown data format: " + f + " (text, binary or variables)");
                  }
                  l.dataFormat = f;
                })
      .field("bytesLoaded", &URLLoader::bytesLoaded)
      .field("bytesTotal", &URLLoader::bytesTotal)
      .method("load", [](URLLoader& l, Args a) { l.load(arg<Value>(a, 0)); })
      .method("close", &URLLoader::close)
      .build();
  return info;
}

void URLLoader::load(const Value& value) {
  // This and the next step may throw. They come before `close()`, so a bad request leaves the
  // current load and its data untouched.
  URLRequestPtr request = requestOf(value);
  HttpTransfer::Request transfer = request->transferRequest();  // bad headers raise here
  // Silences the previous fetch before the fields are reset; otherwise its queued reports could
  // overwrite them.
  close();
  data = Value();
  bytesLoaded = 0;
  bytesTotal = 0;
  status_ = 0;
  url_ = transfer.url;
  // The handlers hold the loader, which keeps it alive while it loads; the fetch lets go of
  // them when it ends.
  auto self = std::static_pointer_cast<URLLoader>(shared_from_this());
  HttpFetch::Handlers h;
  h.onOpen = [self] { self->dispatchEvent(std::make_shared<Event>("open")); };
  h.onStatus = [self](const HttpTransfer::Response& r) {
    self->status_ = r.status;
    auto e = std::make_shared<HTTPStatusEvent>(HTTPStatusEvent::HTTP_STATUS, false, false, r.status,
                                               r.redirected);
    e->responseURL = r.url;
    for (const auto& header : r.headers) {
      e->responseHeaders->push(Value(std::make_shared<URLRequestHeader>(header.name, header.value)));
    }
    self->dispatchEvent(e);
  };
  h.onProgress = [self](uint64_t loaded, int64_t total) {
    self->bytesLoaded = static_cast<double>(loaded);
    // With no announced total the count so far stands in for it: 500 bytes loaded and a total of
    // -1 are reported as 500 of 500.
    self->bytesTotal = total >= 0 ? static_cast<double>(total) : static_cast<double>(loaded);
    self->dispatchEvent(std::make_shared<ProgressEvent>(ProgressEvent::PROGRESS, false, false,
                                                        self->bytesLoaded, self->bytesTotal));
  };
  h.onComplete = [self](const HttpTransfer::Response& r, std::vector<uint8_t>& body) {
    // Let go before any event is sent: a listener may call `load` again, and the new fetch must
    // not be cleared afterwards.
    self->fetch_ = nullptr;
    // The size is taken here because the binary case below moves the body away.
    self->bytesTotal = self->bytesLoaded = static_cast<double>(body.size());
    if (self->dataFormat == "binary") {
      self->data = Value(std::make_shared<ByteArray>(std::move(body)));
    } else {
      std::string text(body.begin(), body.end());
      // Drops a UTF-8 byte order mark, which would otherwise be the first character of the text.
      if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
      // The body of an error response is kept as plain text and not parsed as variables.
      if (self->dataFormat == "variables" && (r.status == 0 || r.status < 400)) {
        try {
          self->data = Value(std::make_shared<URLVariables>(text));
        } catch (const std::exception& e) {
          // Text that does not parse stays readable in `data`, and the load ends with an ioError
          // in place of "complete".
          self->data = Value(text);
          return self->fail(IOErrorEvent::IO_ERROR, errorValue(e).toString(), kStreamError);
        }
      } else {
        self->data = Value(std::move(text));
      }
    }
    // Comes after decoding, so a listener for the error finds the response's body in `data`.
    if (r.status >= 400) {
      return self->fail(IOErrorEvent::IO_ERROR,
                        "Error #2032: Stream Error. URL: " + r.url + " (HTTP status " +
                            std::to_string(r.status) + ")",
                        kStreamError);
    }
    self->dispatchEvent(std::make_shared<Event>("complete"));
  };
  h.onError = [self](const HttpFetch::Failure& f) {
    self->fetch_ = nullptr;
    if (f.security) {
      self->fail(SecurityErrorEvent::SECURITY_ERROR, "Error #2048: Security sandbox violation: " + f.message,
                 kSecurityError);
    } else {
      // A message that already starts with "Error #", such as the one for a missing local file, is
      // passed on without a second prefix.
      self->fail(IOErrorEvent::IO_ERROR,
                 f.message.starts_with("Error #") ? f.message
                                                  : "Error #2032: Stream Error. URL: " + self->url_ + ": " + f.message,
                 kStreamError);
    }
  };
  fetch_ = HttpFetch::start(std::move(transfer), std::move(h));
}

// Ends a load with an error event. Any type other than `IO_ERROR` is treated as a security error.
void URLLoader::fail(const std::string& type, const std::string& message, int errorID) {
  // Nobody listening: the error must not vanish, so it goes where unhandled errors go.
  if (!hasEventListener(type)) {
    std::string kind = type == IOErrorEvent::IO_ERROR ? "IOErrorEvent" : "SecurityErrorEvent";
    return reportUnhandledError(Value("Unhandled " + kind + ": " + message));
  }
  if (type == IOErrorEvent::IO_ERROR) {
    dispatchEvent(std::make_shared<IOErrorEvent>(type, false, false, message, errorID));
  } else {
    dispatchEvent(std::make_shared<SecurityErrorEvent>(type, false, false, message, errorID));
  }
}

void URLLoader::close() {
  // The explicit cancel is needed because dropping the pointer alone would let the fetch run on
  // and report. Data and counters keep their values.
  if (fetch_) fetch_->cancel();
  fetch_ = nullptr;
}

}  // namespace brindle::display
