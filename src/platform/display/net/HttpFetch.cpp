/*
 * Runs each fetch on a detached thread that either reads a local file or drives an HttpTransfer,
 * and passes the bytes through `accept` into memory or a file. The thread, the handle and the
 * posted callbacks share one State, whose `closed` flag silences whatever is still queued. Both
 * routes end in `finish`, which settles the outcome and posts the last report. Handlers run from
 * work posted with `Lib::post`, not on the fetching thread. A registry of weak pointers lets
 * `cancelAll` reach the fetches that are still alive.
 */
#include "platform/display/net/HttpFetch.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/Error.h"
#include "platform/display/media/ByteArray.h"
#include "platform/display/net/URLRequest.h"
#include "platform/display/window/Assets.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {

// Fields that both threads touch during the transfer are atomic. `body`, `file`, `tooLarge` and
// `writeError` belong to the fetching thread until `finish` posts its last work, which then uses
// `body` on the main thread.
struct HttpFetch::State {
  HttpTransfer transfer;
  HttpTransfer::Request request;
  Handlers handlers;
  std::string toFile;
  std::atomic<bool> closed = false;
  std::atomic<bool> finished = false;
  std::atomic<uint64_t> loaded = 0;
  std::atomic<int64_t> total = -1;
  std::atomic<bool> progressPending = false;
  uint64_t reported = 0;  // main thread only
  std::vector<uint8_t> body;
  std::FILE* file = nullptr;
  bool tooLarge = false;
  std::string writeError;
};

namespace {

std::mutex registryMutex;
std::vector<std::weak_ptr<HttpFetch::State>>& registry() {
  static std::vector<std::weak_ptr<HttpFetch::State>> r;
  return r;
}

// Entries whose State is already gone are swept out in the same pass.
void unregister(const HttpFetch::State* s) {
  std::lock_guard lock(registryMutex);
  std::erase_if(registry(), [s](const auto& w) {
    auto p = w.lock();
    return !p || p.get() == s;
  });
}

std::string percentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it stays as it is: "a%20b" becomes "a b", while "50%" is
    // unchanged.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Posts `work` to the main thread unless the fetch was cancelled by the time it runs there.
void deliver(const std::shared_ptr<HttpFetch::State>& s, std::function<void()> work) {
  // The posted lambda holds `s`, so `work` may capture a raw State pointer. `closed` is tested
  // when the lambda runs, which also drops work queued before a cancel.
  Lib::post([s, work = std::move(work)] {
    if (!s->closed) work();
  });
}

void reportProgress(HttpFetch::State& s) {
  uint64_t loaded = s.loaded;
  // Skips a report that would repeat the last one. Zero is let through so that an empty body still
  // gets a progress report before completion.
  if (loaded == s.reported && loaded != 0) return;
  s.reported = loaded;
  if (s.handlers.onProgress) s.handlers.onProgress(loaded, s.total);
}

// Takes one chunk on the fetching thread. Returning false stops the transfer, with the reason left
// in `writeError` or `tooLarge` for `finish`.
bool accept(HttpFetch::State& s, const std::shared_ptr<HttpFetch::State>& self, const char* data,
            size_t n) {
  if (s.file) {
    if (std::fwrite(data, 1, n, s.file) != n) {
      s.writeError = "Cannot write " + s.toFile;
      return false;
    }
  } else {
    if (s.body.size() + n > ByteArray::kMaxLength) {
      s.tooLarge = true;
      return false;
    }
    s.body.insert(s.body.end(), data, data + n);
  }
  s.loaded += n;
  // Only the chunk that turns the flag on posts a report; later chunks just raise `loaded` until
  // that report runs.
  if (!s.progressPending.exchange(true)) {
    deliver(self, [raw = self.get()] {
      // Cleared before `loaded` is read: a chunk that arrives after the read then posts a report
      // of its own.
      raw->progressPending = false;
      reportProgress(*raw);
    });
  }
  return true;
}

void finish(const std::shared_ptr<HttpFetch::State>& s, const HttpTransfer::Response& response,
            const HttpTransfer::Result& result) {
  if (s->file) {
    std::fclose(s->file);
    s->file = nullptr;
  }
  std::string message = result.error;
  // A write error takes precedence over the size limit, and both replace the transfer's own
  // message.
  if (s->tooLarge) message = "The response is larger than the 1 GiB a load may hold: " + s->request.url;
  if (!s->writeError.empty()) message = s->writeError;
  bool ok = result.ok && message.empty();
  if (!ok && !s->toFile.empty()) {
    std::error_code ec;
    std::filesystem::remove(s->toFile, ec);  // no half-written file is left behind
  }
  unregister(s.get());
  // A changed message means the fetch stopped for a reason of its own, which must be reported and
  // not pass as a silent cancel.
  bool cancelled = result.cancelled && message == result.error;
  // Posted directly and not through `deliver`, because the handlers and the body must be released
  // even when the fetch was cancelled.
  Lib::post([s, response, ok, cancelled, message, security = result.security] {
    s->finished = true;
    if (!s->closed && !cancelled) {
      // Set before the handler is called, so `running()` is already false inside it.
      s->closed = true;
      if (ok) {
        reportProgress(*s);
        if (s->handlers.onComplete) s->handlers.onComplete(response, s->body);
      } else if (s->handlers.onError) {
        s->handlers.onError({message, security});
      }
    }
    // The handlers may hold what holds this fetch: let go of them, and of the body.
    s->handlers = {};
    s->body = {};
  });
}

void runRemote(const std::shared_ptr<HttpFetch::State>& s) {
  HttpTransfer::Response final;
  // `final` can be captured by reference because `run` returns only when the transfer is over and
  // the callback is removed right after it.
  s->transfer.onResponse = [s, &final](const HttpTransfer::Response& r) {
    final = r;
    s->total = r.contentLength;
    deliver(s, [s, r] {
      if (s->handlers.onStatus) s->handlers.onStatus(r);
    });
  };
  s->transfer.onData = [s](const char* data, size_t n) { return accept(*s, s, data, n); };
  HttpTransfer::Result result = s->transfer.run(s->request);
  // The callbacks hold the State that contains them; without clearing them that cycle would keep
  // it alive for good.
  s->transfer.onResponse = nullptr;
  s->transfer.onData = nullptr;
  // A transfer that `accept` broke off counts as a failure, not as a cancel by the caller.
  if (s->tooLarge || !s->writeError.empty()) result.cancelled = false;
  finish(s, final, result);
}

void runLocal(const std::shared_ptr<HttpFetch::State>& s, const std::string& path) {
  namespace fs = std::filesystem;
  HttpTransfer::Response response;
  response.url = s->request.url;
  HttpTransfer::Result result;
  // An absolute `path` replaces the application directory here, since that is how `/` joins
  // filesystem paths.
  fs::path full = fs::path(Assets::applicationDirectory()) / path;
  std::FILE* in = std::fopen(full.c_str(), "rb");
  std::error_code ec;
  // Opening a directory for reading can succeed, hence the separate test for a regular file.
  if (!in || !fs::is_regular_file(full, ec)) {
    if (in) std::fclose(in);
    result.error = "Error #2032: Stream Error. File not found: " + full.string();
    return finish(s, response, result);
  }
  auto size = fs::file_size(full, ec);
  s->total = ec ? -1 : static_cast<int64_t>(size);
  response.contentLength = s->total;
  char buffer[64 * 1024];
  size_t n;
  bool good = true;
  // `closed` is looked at before each chunk of up to 64 KiB; this is how a cancel reaches a local
  // read.
  while (good && !s->closed && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
    good = accept(*s, s, buffer, n);
  }
  if (std::ferror(in)) result.error = "Cannot read " + full.string();
  std::fclose(in);
  result.cancelled = s->closed;
  result.ok = good && result.error.empty() && !s->closed;
  finish(s, response, result);
}

}  // namespace

std::optional<std::string> HttpFetch::localPathOf(const std::string& url) {
  size_t colon = url.find(':');
  // One letter before the colon is a drive, not a scheme.
  bool hasScheme = colon != std::string::npos && colon > 1 &&
                   std::isalpha(static_cast<unsigned char>(url[0]));
  for (size_t i = 0; hasScheme && i < colon; ++i) {
    char c = url[i];
    hasScheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  }
  // Plain paths are returned undecoded, so a "%" in a file name stands for itself.
  if (!hasScheme) return url;
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "file") return std::nullopt;
  std::string rest = url.substr(colon + 1);
  if (rest.starts_with("//")) {
    size_t slash = rest.find('/', 2);
    std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
  }
  return percentDecoded(rest);
}

std::shared_ptr<HttpFetch> HttpFetch::start(const URLRequest& request, Handlers handlers,
                                            std::string toFile) {
  return start(request.transferRequest(), std::move(handlers), std::move(toFile));
}

std::shared_ptr<HttpFetch> HttpFetch::start(HttpTransfer::Request request, Handlers handlers,
                                            std::string toFile) {
  auto s = std::make_shared<State>();
  s->request = std::move(request);
  s->handlers = std::move(handlers);
  s->toFile = std::move(toFile);
  // Opened before the fetch is registered or its thread started, so a failure here throws with
  // nothing to undo.
  if (!s->toFile.empty()) {
    s->file = std::fopen(s->toFile.c_str(), "wb");
    if (!s->file) throw Error("Cannot write " + s->toFile);
  }
  {
    std::lock_guard lock(registryMutex);
    registry().push_back(s);
  }
  // Queued before the thread exists, and so ahead of anything that thread posts.
  deliver(s, [raw = s.get()] {
    if (raw->handlers.onOpen) raw->handlers.onOpen();
  });
  std::optional<std::string> local = localPathOf(s->request.url);
  // The thread holds its own share of the State: dropping the returned handle does not stop the
  // fetch, only `cancel` does.
  std::thread([s, local] {
    if (local) {
      runLocal(s, *local);
    } else {
      runRemote(s);
    }
  }).detach();
  return std::shared_ptr<HttpFetch>(new HttpFetch(s));
}

void HttpFetch::cancel() {
  state_->closed = true;
  state_->transfer.cancel();
}

bool HttpFetch::running() const { return !state_->closed && !state_->finished; }

void HttpFetch::cancelAll() {
  std::vector<std::shared_ptr<State>> live;
  {
    std::lock_guard lock(registryMutex);
    for (const auto& w : registry()) {
      if (auto s = w.lock()) live.push_back(s);
    }
  }
  // Cancelling happens outside the lock, which the fetching threads need in `unregister`; the
  // strong pointers keep the States alive meanwhile.
  for (const auto& s : live) {
    s->closed = true;
    s->transfer.cancel();
  }
}

}  // namespace brindle::display
