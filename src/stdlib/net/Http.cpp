/*
 * Runs HTTP exchanges over HttpTransfer and reports them through callbacks. customRequest checks
 * its arguments, lets build assemble the request, and runs it on the calling thread or, for a
 * non-blocking request on the loop's thread, on a detached one. Either way an Outcome collects the
 * answer and deliver publishes it; the background path reaches deliver through postToLoop.
 * `transfer_` marks the current request, so a background answer whose transfer has been replaced
 * or cancelled is dropped. The proxy and the list of background transfers are shared by the
 * process, each under its own mutex.
 */
#include "stdlib/net/Http.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cctype>
#include <exception>
#include <mutex>
#include <thread>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/StringBlock.h"
#include "stdlib/Output.h"

namespace brindle::net {

namespace {

// Guards proxySlot, which requests on several threads may read while another sets it.
std::mutex proxyMutex;
Value& proxySlot() {
  static Value p;
  return p;
}

// Guards active(), whose callers take the lock themselves. The list holds weak pointers so that it
// does not keep finished transfers alive.
std::mutex activeMutex;
std::vector<std::weak_ptr<HttpTransfer>>& active() {
  static std::vector<std::weak_ptr<HttpTransfer>> a;
  return a;
}

bool iequals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, which bytes above 127 can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Percent-encodes byte by byte, so "a b&c" becomes "a%20b%26c" and a multi-byte UTF-8 character
// becomes one escape per byte. A space is %20, not "+".
std::string escape(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Runs before the header list is touched, so a refused header leaves the list as it was.
void checkHeader(const std::string& name, const std::string& value) {
  if (name.empty() || name.find_first_of(": \t") != std::string::npos ||
      !HttpTransfer::isHeaderSafe(name) || !HttpTransfer::isHeaderSafe(value)) {
    throw Error("Invalid header: " + name);
  }
}

// The pages of a large body, provided on a thread of its own a few megabytes ahead of the
// bytes as they arrive: the kernel's work of providing and zeroing fresh pages is done while
// the transfer waits on the socket, instead of in its way.
class PagesAhead {
 public:
  static constexpr size_t kMinSize = size_t{8} << 20;  // smaller bodies are cheap enough
  // The stop flag is looked at between steps, so finish() waits for one step at most.
  static constexpr size_t kStep = size_t{4} << 20;

  PagesAhead() = default;
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;
  ~PagesAhead() { finish(); }

  // `body` of `capacity` bytes, of which the writer reports its progress through `written`.
  void start(char* body, size_t capacity) {
    // Assigning to a std::thread that is still joinable would terminate the program, hence the
    // second test.
    if (capacity < kMinSize || worker_.joinable()) return;
    stop_ = false;
    try {
      worker_ = std::thread([this, body, capacity] {
        for (size_t at = 0; at < capacity && !stop_;) {
          // Jumps over what the writer has already filled: with `at` at 4 MB and `written` at 10
          // MB, the next step begins at 10 MB. Relaxed order is enough because the count is only a
          // hint and no data is read through it. It stays within `capacity` while the worker runs,
          // since append() stops the worker before the body outgrows its block.
          at = std::max(at, written.load(std::memory_order_relaxed));
          size_t n = std::min(kStep, capacity - at);
          providePages(body + at, n);
          at += n;
        }
      });
    } catch (...) {
      // No thread: the pages come as the bytes are written.
    }
  }
  // Stops and waits for the work under way; the body's block may move or go after this.
  void finish() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }

  std::atomic<size_t> written = 0;

 private:
  std::atomic<bool> stop_ = false;
  std::thread worker_;
};

}  // namespace

std::function<void(std::function<void()>)> Http::postToLoop;
std::function<bool()> Http::onLoopThread;

// What one exchange produced, handed from the transfer to the callbacks.
struct Http::Outcome {
  HttpTransfer::Response response;
  // Tells a failure before any response head from one after it; without a head, deliver leaves the
  // response fields null.
  bool gotResponse = false;
  HttpTransfer::Result result;
  // The body: text for the host, or, when it goes to a script, a block laid out for the
  // script's string, which then takes the block over instead of copying it.
  std::string body;
  // Null when the body goes to the host; the methods below choose between `block` and `body` by
  // this.
  StringBlockPtr block;
  bool tooLarge = false;
  bool streamed = false;  // the body went to the output stream as it came
  // Declared last so that it is destroyed first: its destructor joins the worker before `body` and
  // `block` release the memory being worked on.
  PagesAhead ahead;

  explicit Outcome(bool forScript) : block(forScript ? std::make_shared<StringBlock>() : nullptr) {}

  // One allocation for an announced body, not a chain of copies as it grows.
  void reserve() {
    // No announced length, or an empty body: storage then grows as bytes arrive.
    if (response.contentLength <= 0) return;
    // The announced length is capped here; a body that really exceeds the cap fails later in
    // append().
    size_t n =
        static_cast<size_t>(std::min<int64_t>(response.contentLength, StringBlock::kMaxLength));
    if (block) {
      // A failed reservation is not an error yet; append() decides whether the bytes can be held.
      if (!block->reserve(n)) return;
      ahead.start(block->data(), block->capacity());
    } else {
      body.reserve(n);
      ahead.start(body.data(), body.capacity());
    }
  }
  // Body bytes as they arrive, into the reserved block while they fit; false when the body
  // cannot be held.
  bool append(const char* d, size_t n) {
    size_t size = block ? block->size() : body.size();
    size_t capacity = block ? block->capacity() : body.capacity();
    if (size + n > capacity) ahead.finish();  // the block is about to move
    if (size + n > StringBlock::kMaxLength || (block && !block->append(d, n))) {
      // Remembered so that finish() can replace the transfer's own error with one that names the
      // cause.
      tooLarge = true;
      return false;
    }
    if (!block) body.append(d, n);
    ahead.written.store(size + n, std::memory_order_relaxed);
    return true;
  }
  // After the transfer: a body that could not be held fails the exchange.
  void finish() {
    ahead.finish();
    if (tooLarge) {
      result = {};
      result.error = "The response body is too large to hold (over 1 GB)";
    }
  }
  // Moves `body` out, so call it once.
  Value bodyValue() { return block ? Value(block) : Value(std::move(body)); }
};

const ClassInfo& Http::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Http>("brindle.net.Http")
      .constructor<std::string>()
      .field("url", &Http::url)
      .field("responseData", &Http::responseData)
      .property("responseBytes", &Http::responseBytes)
      .field("responseHeaders", &Http::responseHeaders)
      .field("cnxTimeout", &Http::cnxTimeout)
      .field("blocking", &Http::blocking)
      .field("onData", &Http::onData)
      .field("onBytes", &Http::onBytes)
      .field("onError", &Http::onError)
      .field("onStatus", &Http::onStatus)
      .method("setHeader", &Http::setHeader)
      .method("addHeader", &Http::addHeader)
      .method("setParameter", &Http::setParameter)
      .method("addParameter", &Http::addParameter)
      .method("setPostData", &Http::setPostData)
      .method("setPostBytes", &Http::setPostBytes)
      .method("request", &Http::request)
      .method("customRequest", &Http::customRequest)
      .method("cancel", &Http::cancel)
      .property("running", &Http::running)
      .staticProperty("PROXY", [] { return Http::proxy(); }, [](const Value& v) { Http::setProxy(v); })
      .build();
  return info;
}

Value Http::proxy() {
  std::lock_guard lock(proxyMutex);
  return proxySlot();
}

void Http::setProxy(const Value& proxy) {
  // Checked before the lock, so a refused proxy leaves the current one in place.
  if (!proxy.isNull() && getMember(proxy, "host").isNull()) {
    throw Error("A proxy needs a host: { host = ..., port = ..., auth = { user = ..., pass = ... } }");
  }
  std::lock_guard lock(proxyMutex);
  proxySlot() = proxy;
}

void Http::setHeader(const std::string& name, const std::string& value) {
  checkHeader(name, value);
  // Drops every earlier header of that name, whatever its case; addHeader keeps them, so a name
  // can be sent repeatedly.
  std::erase_if(headers_, [&name](const HttpTransfer::Header& h) { return iequals(h.name, name); });
  headers_.push_back({name, value});
}

void Http::addHeader(const std::string& name, const std::string& value) {
  checkHeader(name, value);
  headers_.push_back({name, value});
}

void Http::setParameter(const std::string& name, const std::string& value) {
  // Parameter names are compared exactly, unlike header names.
  std::erase_if(params_, [&name](const auto& p) { return p.first == name; });
  params_.emplace_back(name, value);
}

void Http::addParameter(const std::string& name, const std::string& value) {
  params_.emplace_back(name, value);
}

void Http::setPostData(const Value& data) {
  // Kept apart from the text so that an empty string still counts as post data and sends an empty
  // body, while null means none.
  hasPostData_ = !data.isNull();
  if (auto bytes = data.bytes()) {
    postData_.assign(bytes->data().begin(), bytes->data().end());
  } else {
    postData_ = hasPostData_ ? data.toString() : "";
  }
}

void Http::setPostBytes(const BytesPtr& data) { setPostData(data ? Value(data) : Value()); }

// Parameters form the body only for a POST without post data; in the other cases they go into the
// URL, and post data, when set, is the body.
HttpTransfer::Request Http::build(bool post, const std::string& method) const {
  HttpTransfer::Request r;
  std::string query;
  for (const auto& [name, value] : params_) {
    query += (query.empty() ? "" : "&") + escape(name) + "=" + escape(value);
  }
  r.url = url;
  r.method = method.empty() ? (post || hasPostData_ ? "POST" : "GET") : method;
  r.headers = headers_;
  bool typeGiven = false;
  for (const auto& h : headers_) typeGiven = typeGiven || iequals(h.name, "content-type");
  // Post data implies a body even when `post` is false, and a form POST without parameters has an
  // empty one.
  if (post || hasPostData_) {
    r.hasBody = true;
    r.body = hasPostData_ ? postData_ : query;
    if (!hasPostData_ && !typeGiven) r.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  }
  bool paramsInUrl = !(post && !hasPostData_);
  if (paramsInUrl && !query.empty()) {
    // The query has to go before the fragment: "/a?x=1#top" with b=2 becomes "/a?x=1&b=2#top", and
    // "/a#top" becomes "/a?b=2#top".
    size_t hash = r.url.find('#');
    std::string fragment = hash == std::string::npos ? "" : r.url.substr(hash);
    r.url = r.url.substr(0, hash);
    r.url += (r.url.find('?') == std::string::npos ? "?" : "&") + query + fragment;
  }
  // Zero or a negative time-out means 10 seconds, not unlimited waiting.
  r.connectTimeout = cnxTimeout > 0 ? cnxTimeout : 10;
  r.idleTimeout = r.connectTimeout;
  // Read once, so host, port and login come from the same setting even if another thread replaces
  // the proxy meanwhile.
  Value p = proxy();
  if (!p.isNull()) {
    r.proxy = getMember(p, "host").toString();
    Value port = getMember(p, "port");
    if (!port.isNull() && port.toInt() > 0) r.proxy += ":" + std::to_string(port.toInt());
    Value auth = getMember(p, "auth");
    if (!auth.isNull()) {
      r.proxyUser = getMember(auth, "user").toString();
      r.proxyPassword = getMember(auth, "pass").toString();
    }
  }
  return r;
}

void Http::request(bool post) { customRequest(post, Value(), Value(), Value()); }

void Http::customRequest(bool post, const Value& output, const Value& sock, const Value& method) {
  if (!sock.isNull()) throw Error("Http.customRequest: a socket of one's own is not supported");
  if (!output.isNull() && !output.as<io::Output>()) {
    throw Error("Http.customRequest: output must be an output stream, not " + output.toString());
  }
  std::string m = method.isNull() ? "" : method.toString();
  // Keeps blanks and line breaks out of the request line: "GET" passes, "GET /x" is refused. An
  // empty string passes too and is treated like null by build.
  for (unsigned char c : m) {
    if (!std::isalnum(c) && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) {
      throw Error("Invalid HTTP method: " + m);
    }
  }
  if (url.empty()) throw Error("Http: no URL to request");
  // Built before the running request is cancelled, so an error up to here leaves that request and
  // the last response untouched.
  HttpTransfer::Request r = build(post, m);
  if (running_) cancel();
  responseData = Value();
  responseHeaders = nullptr;
  auto transfer = std::make_shared<HttpTransfer>();
  transfer_ = transfer;
  running_ = true;
  // Both hooks are tested before onLoopThread is called, because calling an empty std::function
  // throws.
  bool background = !blocking && postToLoop && onLoopThread && onLoopThread();
  if (!background) {
    // With an output stream, the body of a good answer goes there as it arrives and is never
    // held whole; an error answer's body is kept for responseData.
    auto out = output.as<io::Output>();
    Outcome outcome(!out && toScript());
    std::exception_ptr writeFailure;
    // Capturing locals by reference works here because run() is finished before they go out of
    // scope. The status range for streaming matches the one deliver() treats as good.
    transfer->onResponse = [&outcome, &out](const HttpTransfer::Response& resp) {
      outcome.response = resp;
      outcome.gotResponse = true;
      outcome.streamed = out && resp.status >= 200 && resp.status < 400;
      if (!outcome.streamed) outcome.reserve();
    };
    transfer->onData = [&outcome, &out, &writeFailure](const char* d, size_t n) {
      if (!outcome.streamed) return outcome.append(d, n);
      try {
        out->writeFrom(reinterpret_cast<const uint8_t*>(d), n);
        return true;
      } catch (...) {
        writeFailure = std::current_exception();  // never through curl's C frames
        return false;
      }
    };
    outcome.result = transfer->run(r);
    outcome.finish();
    // The request is marked as over before the exception leaves, and deliver() is skipped, so no
    // callback runs.
    if (writeFailure) {
      transfer_ = nullptr;
      running_ = false;
      std::rethrow_exception(writeFailure);
    }
    return deliver(outcome, output);
  }
  {
    // Registered before the thread starts, so cancelAll can reach it from the beginning. Expired
    // entries are dropped here, which keeps the list from growing with each request.
    std::lock_guard lock(activeMutex);
    std::erase_if(active(), [](const auto& w) { return w.expired(); });
    active().push_back(transfer);
  }
  // Keeps this object alive until the answer is delivered; it therefore has to be owned by a
  // shared pointer.
  auto self = std::static_pointer_cast<Http>(shared_from_this());
  bool forScript = output.isNull() && toScript();
  std::thread([self, transfer, r = std::move(r), output, forScript] {
    // Shared because it outlives this thread: the function posted to the loop still needs it.
    // `streamed` stays false on this path, so an output stream is written by deliver() on the
    // loop's thread.
    auto outcome = std::make_shared<Outcome>(forScript);
    transfer->onResponse = [outcome](const HttpTransfer::Response& resp) {
      outcome->response = resp;
      outcome->gotResponse = true;
      outcome->reserve();
    };
    transfer->onData = [outcome](const char* d, size_t n) { return outcome->append(d, n); };
    outcome->result = transfer->run(r);
    outcome->finish();
    // Both callbacks own the outcome; clearing them frees the body with the posted function, even
    // if something else still holds the transfer.
    transfer->onResponse = nullptr;
    transfer->onData = nullptr;
    postToLoop([self, transfer, outcome, output] {
      // A cancel or a newer request may come between the end of the transfer and this call. Both
      // change `transfer_`; cancelAll does not, which is why the flag is tested as well.
      if (self->transfer_ != transfer || transfer->cancelled()) return;
      self->deliver(*outcome, output);
    });
  }).detach();
}

// Whether a good answer's body goes to a script function (which makes a string of it).
bool Http::toScript() const { return onData && !onData->origin().isNull(); }

// Clears the running state before any callback, so that a callback can start the next request on
// this object. A cancelled exchange reports nothing.
void Http::deliver(Outcome& o, const Value& output) {
  transfer_ = nullptr;
  running_ = false;
  if (o.result.cancelled) return;
  if (o.gotResponse) {
    responseHeaders = Record::make();
    for (const auto& h : o.response.headers) {
      const Value& old = responseHeaders->get(h.name);
      // Repeated headers are joined: "a" and then "b" are stored as "a, b".
      responseHeaders->set(h.name, old.isNull() ? Value(h.value) : Value(old.str() + ", " + h.value));
    }
    responseData = o.streamed ? Value() : o.bodyValue();
    if (onStatus) (*onStatus)(o.response.status);
  }
  // Comes after the response fields are set, so a transfer that breaks off in the body may report
  // both onStatus and onError.
  if (!o.result.ok) {
    if (onError) (*onError)(o.result.error);
    return;
  }
  int status = o.response.status;
  if (status < 200 || status >= 400) {
    if (onError) (*onError)("Http Error #" + std::to_string(status));
    return;
  }
  if (auto out = output.as<io::Output>()) {
    // A streamed body has already been written; writing it again would duplicate the output.
    if (!o.streamed) out->writeString(std::string(bodyText()));
    return;
  }
  if (onBytes) (*onBytes)(responseBytes());
  if (onData) (*onData)(responseData);
}

// The view points into `responseData` and is valid only until that is replaced.
std::string_view Http::bodyText() const {
  if (auto block = responseData.as<StringBlock>()) return block->view();
  return responseData.str();
}

BytesPtr Http::responseBytes() const {
  // Null means no body is held, as opposed to an empty one.
  if (responseData.isNull()) return nullptr;
  return std::make_shared<Bytes>(bodyText());
}

void Http::cancel() {
  if (transfer_) transfer_->cancel();
  // Forgetting the transfer also makes an answer already posted to the loop fail its identity
  // test.
  transfer_ = nullptr;
  running_ = false;
}

void Http::cancelAll() {
  // Strong pointers are collected under the lock and cancelled after it is released, so cancelling
  // never runs with the mutex held. Requests on their caller's thread are not in the list.
  std::vector<std::shared_ptr<HttpTransfer>> live;
  {
    std::lock_guard lock(activeMutex);
    for (const auto& w : active()) {
      if (auto t = w.lock()) live.push_back(t);
    }
    active().clear();
  }
  for (const auto& t : live) t->cancel();
}

}  // namespace brindle::net
