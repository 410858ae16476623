/*
 * Loads an image from a file, an http or https URL, or bytes in memory, and shows it as the
 * loader's child. load sorts the request into a local read or loadRemote; both, like loadBytes,
 * end in start, which decodes the image and posts the step that attaches it and sends the events.
 * Failures go through fail, which posts an error event. Unloading, closing and starting anew
 * change loadId_, and each delayed callback compares the id it captured with the current one, so
 * results of an abandoned load are dropped.
 */
#include "platform/display/media/Loader.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/ClassBuilder.h"
#include "platform/display/window/Assets.h"
#include "platform/display/drawing/Bitmap.h"
#include "platform/display/events/IOErrorEvent.h"
#include "platform/display/window/Lib.h"
#include "platform/display/events/ProgressEvent.h"
#include "platform/display/net/URLRequest.h"

namespace brindle::display {

namespace {

// The error numbers scripts written for the Flash API test for.
constexpr int kUrlNotFound = 2035;
constexpr int kUnknownType = 2124;

// Judges by the leading bytes alone, not by a file name or an HTTP header. The size test comes
// first, so data shorter than a signature is not read past its end.
std::string contentTypeOf(const std::vector<uint8_t>& d) {
  auto starts = [&d](const char* magic, size_t n) {
    return d.size() >= n && std::memcmp(d.data(), magic, n) == 0;
  };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return "image/png";
  if (starts("\xFF\xD8\xFF", 3)) return "image/jpeg";
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return "image/gif";
  if (starts("BM", 2)) return "image/bmp";
  return "application/octet-stream";
}

// Accepts a plain string or an object whose url member is a string, so the request need not be a
// URLRequest.
std::string urlOf(const Value& request) {
  if (request.isString()) return request.str();
  if (request.isNull()) throw Error("Parameter request must be non-null");
  Value url = getMember(request, "url");
  if (!url.isString()) {
    throw Error("Parameter request must be a URL or have a url: " + request.toString());
  }
  return url.str();
}

std::string percentDecoded(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A percent sign without two hex digits after it is kept as it stands: "a%20b" becomes "a b",
    // while "50%" stays "50%".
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

// The file a plain path or a "file:" URL names; nothing for URLs of other schemes or hosts.
std::optional<std::string> filePathOf(const std::string& url) {
  size_t colon = url.find(':');
  // One letter before the colon is a drive, not a scheme.
  bool hasScheme = colon != std::string::npos && colon > 1 &&
                   std::isalpha(static_cast<unsigned char>(url[0]));
  for (size_t i = 0; hasScheme && i < colon; ++i) {
    char c = url[i];
    // A character that no scheme may contain makes the whole text a path, as with the slash in
    // "dir/a:b.png".
    hasScheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  }
  // Plain paths are not percent-decoded, so a file whose name contains "%20" can be opened by that
  // name.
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

// Reads a whole file; an error text instead when it cannot.
std::optional<std::string> readFile(const std::string& path, std::vector<uint8_t>& out) {
  namespace fs = std::filesystem;
  std::string inside;
  if (fs::path(path).is_relative() && Assets::projectPathOf(path, inside)) {
    // The project's files may come from an archive: the asset reader knows where they are.
    BytesPtr bytes = Assets::getBytes(path);
    if (!bytes) return "File not found: " + path;
    if (bytes->length() > ByteArray::kMaxLength) return "The file is too large to load: " + path;
    out = bytes->data();
    return std::nullopt;
  }
  // Relative paths start from the application directory and not the working directory; an absolute
  // path replaces the left side of the join.
  fs::path full = fs::path(Assets::applicationDirectory()) / path;
  std::error_code ec;
  if (!fs::is_regular_file(full, ec)) return "File not found: " + full.string();
  auto size = fs::file_size(full, ec);
  if (ec) return "Cannot read " + full.string() + ": " + ec.message();
  // Tested before the resize below, so an oversized file is refused without its memory being
  // allocated.
  if (size > ByteArray::kMaxLength) return "The file is too large to load: " + full.string();
  std::ifstream in(full, std::ios::binary);
  out.resize(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size))) {
    return "Cannot read " + full.string();
  }
  return std::nullopt;
}

}  // namespace

const ClassInfo& Loader::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Loader>("brindle.display.Loader")
      .base<DisplayObjectContainer>()
      .constructor<>()
      .property("content", [](Loader& l) { return l.content(); })
      .property("contentLoaderInfo", [](Loader& l) { return l.contentLoaderInfo(); })
      .method("load", [](Loader& l, Args a) { l.load(arg<Value>(a, 0)); })  // a context is ignored
      .method("loadBytes", [](Loader& l, Args a) {
        const Value& bytes = arg<Value>(a, 0);
        // Both branches hand over the caller's own vector; loadBytes copies it, so the script may
        // go on using its buffer.
        if (auto array = bytes.as<ByteArray>()) return l.loadBytes(array->data());
        if (auto plain = bytes.bytes()) return l.loadBytes(plain->data());
        if (bytes.isNull()) throw Error("Parameter bytes must be non-null");
        throw Error("Parameter bytes must be a ByteArray or Bytes, not " + bytes.toString());
      })
      .method("unload", &Loader::unload)
      .method("close", &Loader::close)
      .build();
  return info;
}

Loader::Loader() : info_(std::make_shared<LoaderInfo>()) {}

void Loader::load(const Value& request) {
  // A malformed request throws here, before unload, so whatever is on show stays.
  std::string url = urlOf(request);
  auto path = filePathOf(url);
  if (!path) return loadRemote(url, request);
  std::vector<uint8_t> data;
  if (auto error = readFile(*path, data)) {
    // unload must come before reset, as it may blank the info, and before fail, which captures the
    // id that unload has just changed.
    unload();
    info_->reset(url, 0);
    return fail(*error, kUrlNotFound);
  }
  start(url, std::move(data), true);
}

void Loader::loadRemote(const std::string& url, const Value& request) {
  std::string scheme = url.substr(0, url.find(':'));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Also thrown before anything is unloaded. A "file:" URL that names another host ends up here
  // too.
  if (scheme != "http" && scheme != "https") {
    throw Error("Cannot load " + url + ": only files and http or https URLs can be loaded");
  }
  HttpTransfer::Request transfer;
  if (auto r = request.as<URLRequest>()) {
    // A URLRequest supplies the whole transfer; other requests supply only their URL.
    transfer = r->transferRequest();
  } else {
    transfer.url = url;
  }
  unload();
  info_->reset(url, 0);
  // Taken after unload, so it is the id of this load.
  uint64_t id = loadId_;
  auto self = std::static_pointer_cast<Loader>(shared_from_this());
  HttpFetch::Handlers h;
  // The handlers hold the loader strongly, so it outlives the script's last reference while they
  // are kept.
  h.onComplete = [self, id, url](const HttpTransfer::Response& r, std::vector<uint8_t>& body) {
    if (self->loadId_ != id) return;
    // Cleared first, because start calls unload, which would otherwise cancel a transfer that has
    // already finished.
    self->fetch_ = nullptr;
    // An error status arrives as a completed transfer, so it has to be turned into a failure here;
    // otherwise the error page would be decoded as an image.
    if (r.status >= 400) {
      return self->fail("Error #2035: URL Not Found. URL: " + url + " (HTTP status " +
                            std::to_string(r.status) + ")",
                        kUrlNotFound);
    }
    self->start(url, std::move(body), true);
  };
  h.onError = [self, id](const HttpFetch::Failure& f) {
    if (self->loadId_ != id) return;
    self->fetch_ = nullptr;
    self->fail(f.message, kUrlNotFound);
  };
  fetch_ = HttpFetch::start(std::move(transfer), std::move(h));
}

void Loader::loadBytes(const std::vector<uint8_t>& bytes) { start("", bytes, false); }

// Decodes at once but leaves the child and the success events to a posted step. data is taken by
// value, so it survives the unload below.
void Loader::start(const std::string& url, std::vector<uint8_t> data, bool fromFile) {
  unload();
  // Set here and not in the constructor, where shared_from_this does not work yet.
  info_->loader_ = std::static_pointer_cast<Loader>(shared_from_this());
  info_->reset(url, static_cast<double>(data.size()));
  auto file = std::make_shared<Bytes>(std::move(data));
  BitmapDataPtr bitmap;
  try {
    bitmap = BitmapData::fromBytes(file);
  } catch (const std::exception& e) {
    info_->bytesLoaded = info_->bytesTotal;
    return fail(errorValue(e).toString(), kUnknownType);
  }
  uint64_t id = loadId_;
  // Weak, unlike the transfer handlers: a loader that nobody holds any more is not kept alive for
  // its events.
  std::weak_ptr<Loader> weak = std::static_pointer_cast<Loader>(shared_from_this());
  Lib::post([weak, id, bitmap, file, fromFile] {
    auto self = weak.lock();
    if (!self || self->loadId_ != id) return;  // closed, unloaded or replaced meanwhile
    LoaderInfo& info = *self->info_;
    info.contentType = contentTypeOf(file->data());
    info.width = bitmap->width();
    info.height = bitmap->height();
    // Moves the contents out of file, so the content type must be determined before this.
    info.bytes = std::make_shared<ByteArray>(std::move(file->data()));
    // Bytes handed over directly send no open event; files and remote loads do.
    if (fromFile) info.dispatchEvent(std::make_shared<Event>("open"));
    info.bytesLoaded = info.bytesTotal;
    info.dispatchEvent(std::make_shared<ProgressEvent>("progress", false, false, info.bytesLoaded,
                                                       info.bytesTotal));
    if (self->loadId_ != id) return;  // a listener closed or replaced the load
    auto child = std::make_shared<Bitmap>(bitmap);
    child->loaderInfo = Value(self->info_);
    self->content_ = child;
    self->addChild(child);
    info.dispatchEvent(std::make_shared<Event>("init"));
    // An init listener may have unloaded the image, in which case complete must not follow.
    if (self->loadId_ != id) return;
    info.dispatchEvent(std::make_shared<Event>("complete"));
  });
}

// Call it only after unload or start has set the id of the failed load, since a later change of id
// silences the report. Posting it gives failures the same delayed delivery as successes.
void Loader::fail(const std::string& message, int errorID) {
  uint64_t id = loadId_;
  std::weak_ptr<Loader> weak = std::static_pointer_cast<Loader>(shared_from_this());
  Lib::post([weak, id, message, errorID] {
    auto self = weak.lock();
    if (!self || self->loadId_ != id) return;
    LoaderInfo& info = *self->info_;
    // Nobody listening: the error must not vanish, so it goes where unhandled errors go.
    if (!info.hasEventListener(IOErrorEvent::IO_ERROR)) {
      return reportUnhandledError(Value("Unhandled IOErrorEvent: " + message));
    }
    info.dispatchEvent(
        std::make_shared<IOErrorEvent>(IOErrorEvent::IO_ERROR, false, false, message, errorID));
  });
}

void Loader::unload() {
  // Makes pending callbacks stale, even when there is no transfer to cancel and nothing on show.
  ++loadId_;
  if (fetch_) fetch_->cancel();
  fetch_ = nullptr;
  // With no content there is nothing to take down, and no unload event is sent.
  if (!content_) return;
  DisplayObjectPtr old = std::move(content_);
  // Emptied before the child is removed, so code that runs during the removal no longer finds the
  // old content.
  content_ = nullptr;
  removeChild(old);
  old->loaderInfo = Value();
  info_->reset("", 0);
  info_->dispatchEvent(std::make_shared<Event>("unload"));
}

// Abandons a load in progress, including one already decoded whose events are still pending.
// Unlike unload, it keeps the content on show and sends no event.
void Loader::close() {
  ++loadId_;
  if (fetch_) fetch_->cancel();
  fetch_ = nullptr;
}

}  // namespace brindle::display
