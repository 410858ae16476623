#include "stdlib/net/Http.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <exception>
#include <mutex>
#include <thread>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "stdlib/Output.h"

namespace brindle::net {

namespace {

std::mutex proxyMutex;
Value& proxySlot() {
  static Value p;
  return p;
}

std::mutex activeMutex;
std::vector<std::weak_ptr<HttpTransfer>>& active() {
  static std::vector<std::weak_ptr<HttpTransfer>> a;
  return a;
}

bool iequals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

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

void checkHeader(const std::string& name, const std::string& value) {
  if (name.empty() || name.find_first_of(": \t") != std::string::npos ||
      !HttpTransfer::isHeaderSafe(name) || !HttpTransfer::isHeaderSafe(value)) {
    throw Error("Invalid header: " + name);
  }
}

// A large body lands in fresh memory, and taking that a page fault at a time, one 4 KB page
// after another as the bytes arrive, costs about as much as the transfer: have the system
// provide the whole block in one call instead. (Huge pages would be cheaper still where free
// ones wait, but where memory is fragmented the kernel stops to compact it at the first
// touch, which costs more than it saves.)
void populate(const char* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
  constexpr size_t kLarge = size_t{8} << 20;
  if (n < kLarge) return;
  uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

}  // namespace

std::function<void(std::function<void()>)> Http::postToLoop;
std::function<bool()> Http::onLoopThread;

// What one exchange produced, handed from the transfer to the callbacks.
struct Http::Outcome {
  HttpTransfer::Response response;
  bool gotResponse = false;
  HttpTransfer::Result result;
  std::string body;
  bool streamed = false;  // the body went to the output stream as it came
  // One allocation for an announced body, not a chain of copies as it grows.
  void reserve() {
    constexpr int64_t limit = int64_t{1} << 30;
    if (response.contentLength <= 0) return;
    body.reserve(static_cast<size_t>(std::min(response.contentLength, limit)));
    populate(body.data(), body.capacity());
  }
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
  if (!proxy.isNull() && getMember(proxy, "host").isNull()) {
    throw Error("A proxy needs a host: { host = ..., port = ..., auth = { user = ..., pass = ... } }");
  }
  std::lock_guard lock(proxyMutex);
  proxySlot() = proxy;
}

void Http::setHeader(const std::string& name, const std::string& value) {
  checkHeader(name, value);
  std::erase_if(headers_, [&name](const HttpTransfer::Header& h) { return iequals(h.name, name); });
  headers_.push_back({name, value});
}

void Http::addHeader(const std::string& name, const std::string& value) {
  checkHeader(name, value);
  headers_.push_back({name, value});
}

void Http::setParameter(const std::string& name, const std::string& value) {
  std::erase_if(params_, [&name](const auto& p) { return p.first == name; });
  params_.emplace_back(name, value);
}

void Http::addParameter(const std::string& name, const std::string& value) {
  params_.emplace_back(name, value);
}

void Http::setPostData(const Value& data) {
  hasPostData_ = !data.isNull();
  if (auto bytes = data.bytes()) {
    postData_.assign(bytes->data().begin(), bytes->data().end());
  } else {
    postData_ = hasPostData_ ? data.toString() : "";
  }
}

void Http::setPostBytes(const BytesPtr& data) { setPostData(data ? Value(data) : Value()); }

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
  if (post || hasPostData_) {
    r.hasBody = true;
    r.body = hasPostData_ ? postData_ : query;
    if (!hasPostData_ && !typeGiven) r.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  }
  bool paramsInUrl = !(post && !hasPostData_);
  if (paramsInUrl && !query.empty()) {
    size_t hash = r.url.find('#');
    std::string fragment = hash == std::string::npos ? "" : r.url.substr(hash);
    r.url = r.url.substr(0, hash);
    r.url += (r.url.find('?') == std::string::npos ? "?" : "&") + query + fragment;
  }
  r.connectTimeout = cnxTimeout > 0 ? cnxTimeout : 10;
  r.idleTimeout = r.connectTimeout;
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
  for (unsigned char c : m) {
    if (!std::isalnum(c) && std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) {
      throw Error("Invalid HTTP method: " + m);
    }
  }
  if (url.empty()) throw Error("Http: no URL to request");
  HttpTransfer::Request r = build(post, m);
  if (running_) cancel();
  responseData = Value();
  responseHeaders = nullptr;
  auto transfer = std::make_shared<HttpTransfer>();
  transfer_ = transfer;
  running_ = true;
  bool background = !blocking && postToLoop && onLoopThread && onLoopThread();
  if (!background) {
    Outcome outcome;
    // With an output stream, the body of a good answer goes there as it arrives and is never
    // held whole; an error answer's body is kept for responseData.
    auto out = output.as<io::Output>();
    std::exception_ptr writeFailure;
    transfer->onResponse = [&outcome, &out](const HttpTransfer::Response& resp) {
      outcome.response = resp;
      outcome.gotResponse = true;
      outcome.streamed = out && resp.status >= 200 && resp.status < 400;
      if (!outcome.streamed) outcome.reserve();
    };
    transfer->onData = [&outcome, &out, &writeFailure](const char* d, size_t n) {
      if (!outcome.streamed) {
        outcome.body.append(d, n);
        return true;
      }
      try {
        out->writeFrom(reinterpret_cast<const uint8_t*>(d), n);
        return true;
      } catch (...) {
        writeFailure = std::current_exception();  // never through curl's C frames
        return false;
      }
    };
    outcome.result = transfer->run(r);
    if (writeFailure) {
      transfer_ = nullptr;
      running_ = false;
      std::rethrow_exception(writeFailure);
    }
    return deliver(outcome, output);
  }
  {
    std::lock_guard lock(activeMutex);
    std::erase_if(active(), [](const auto& w) { return w.expired(); });
    active().push_back(transfer);
  }
  auto self = std::static_pointer_cast<Http>(shared_from_this());
  std::thread([self, transfer, r = std::move(r), output] {
    auto outcome = std::make_shared<Outcome>();
    transfer->onResponse = [outcome](const HttpTransfer::Response& resp) {
      outcome->response = resp;
      outcome->gotResponse = true;
      outcome->reserve();
    };
    transfer->onData = [outcome](const char* d, size_t n) {
      outcome->body.append(d, n);
      return true;
    };
    outcome->result = transfer->run(r);
    transfer->onResponse = nullptr;
    transfer->onData = nullptr;
    postToLoop([self, transfer, outcome, output] {
      if (self->transfer_ != transfer || transfer->cancelled()) return;
      self->deliver(*outcome, output);
    });
  }).detach();
}

void Http::deliver(Outcome& o, const Value& output) {
  transfer_ = nullptr;
  running_ = false;
  if (o.result.cancelled) return;
  if (o.gotResponse) {
    responseHeaders = Record::make();
    for (const auto& h : o.response.headers) {
      const Value& old = responseHeaders->get(h.name);
      responseHeaders->set(h.name, old.isNull() ? Value(h.value) : Value(old.str() + ", " + h.value));
    }
    responseData = o.streamed ? Value() : Value(std::move(o.body));
    if (onStatus) (*onStatus)(o.response.status);
  }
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
    if (!o.streamed) out->writeString(responseData.str());
    return;
  }
  if (onBytes) (*onBytes)(responseBytes());
  if (onData) (*onData)(responseData);
}

BytesPtr Http::responseBytes() const {
  if (responseData.isNull()) return nullptr;
  return std::make_shared<Bytes>(std::string_view(responseData.str()));
}

void Http::cancel() {
  if (transfer_) transfer_->cancel();
  transfer_ = nullptr;
  running_ = false;
}

void Http::cancelAll() {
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
