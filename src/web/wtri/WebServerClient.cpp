#include "web/wtri/WebServerClient.h"

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unordered_map>

#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Record.h"
#include "core/Trace.h"
#include "platform/display/window/Assets.h"
#include "stdlib/EReg.h"
#include "web/ThreadSocketServer.h"

namespace wtri {

using namespace brindle;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTraceClass = "wtri.WebServerClient";
constexpr const char* kIndexTemplate = "assets/html/index.html";
constexpr const char* kErrorTemplate = "assets/html/error.html";

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Whether a segment of the decoded path is "..".
bool hasParentSegment(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    std::string_view segment = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

std::string formatTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::time_t modifiedOf(const struct stat& st) { return st.st_mtime; }

}  // namespace

const ClassInfo& WebServerClient::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<WebServerClient>("wtri.WebServerClient")
          .base<::sys::net::WebServerClient>()
          .field("root", &WebServerClient::root)
          .field("luaManager", &WebServerClient::luaManager)
          .field("onProcessRequestComplete", &WebServerClient::onProcessRequestComplete)
          .method("findFile", &WebServerClient::findFile)
          .method("findIndexFile", &WebServerClient::findIndexFile)
          .build();
  return info;
}

WebServerClient::WebServerClient(web::SocketPtr socket, std::string root, Value luaManager)
    : ::sys::net::WebServerClient(std::move(socket)), root(std::move(root)), luaManager(std::move(luaManager)) {
  mime["mpg"] = "audio/mpeg";
  mime["mpeg"] = "audio/mpeg";
  mime["ogg"] = "application/ogg";
  mime["png"] = "image/png";
  mime["wav"] = "audio/x-wav";
  mime["xml"] = "text/xml";
}

web::OrderedMap WebServerClient::createResponseHeaders() {
  web::OrderedMap headers = ::sys::net::WebServerClient::createResponseHeaders();
  headers.set("Server", serverName);
  return headers;
}

std::string WebServerClient::getDateTime(const Value& date) {
  if (date.isNull()) return localDateTime();
  return formatTime(static_cast<std::time_t>(date.toFloat() / 1000));
}

std::string WebServerClient::urlDecode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() + 0 && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string WebServerClient::htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string WebServerClient::urlEncode(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

Value WebServerClient::sizeText(uint64_t size) {
  if (size > 1048576) return std::to_string(static_cast<int64_t>(static_cast<double>(size) * 9.5367431640625e-7)) + "MB";
  if (size > 1024) return std::to_string(static_cast<int64_t>(static_cast<double>(size) * 0.0009765625)) + "KB";
  return static_cast<int64_t>(size);
}

TemplatePtr WebServerClient::createTemplate(const std::string& assetName) {
  // Templates are compiled once per asset: rendering never changes them, and the worker
  // renders a listing or an error page on every such request.
  static std::mutex mutex;
  static std::unordered_map<std::string, TemplatePtr> compiled;
  std::lock_guard guard(mutex);
  auto it = compiled.find(assetName);
  if (it != compiled.end()) return it->second;
  Value text = display::Assets::getText(assetName);
  if (!text.isString()) throw Error("Template not found: " + assetName);
  auto made = std::make_shared<Template>(text.str());
  compiled.emplace(assetName, made);
  return made;
}

std::string WebServerClient::createTemplateHtml(const std::string& assetName, const Value& context) {
  return createTemplate(assetName)->execute(context.isNull() ? Value(Record::make()) : context);
}

Value WebServerClient::findFile(const std::string& path) {
  if (!exists(path)) return {};
  if (isDirectory(path)) return findIndexFile(path);
  return path;
}

Value WebServerClient::findIndexFile(const std::string& path) {
  std::string names, types;
  for (const auto& n : indexFileNames) names += (names.empty() ? "" : "|") + n;
  for (const auto& t : indexFileTypes) types += (types.empty() ? "" : "|") + t;
  brindle::sys::EReg pattern("(" + names + ")." + "(" + types + ")$", "");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path, ec)) {
    std::string name = entry.path().filename().string();
    if (pattern.match(name)) return path + pattern.matched(1).toString() + "." + pattern.matched(2).toString();
  }
  return {};
}

void WebServerClient::sendFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("Can't read file: " + path);
  in.seekg(0, std::ios::end);
  auto size = static_cast<size_t>(in.tellg());
  in.seekg(0);
  std::string data(size, '\0');
  if (size > 0 && !in.read(data.data(), static_cast<std::streamsize>(size))) throw Error("Can't read file: " + path);
  headSent_ = true;
  sendData(data);
}

void WebServerClient::fileNotFound(const std::string& path, const std::string& url, const Value& content) {
  std::string text;
  if (isDirectory(path)) {
    auto dirs = Array::make();
    auto files = Array::make();
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) throw Error("Can't read directory: " + path);
    for (const auto& entry : it) {
      std::string name = entry.path().filename().string();
      std::string full = path + name;
      struct stat st {};
      if (::stat(full.c_str(), &st) != 0) continue;
      // The listing shows the names as text and links to them by their encoded form, so a
      // name holding markup stays a name.
      auto record = Record::make({
          {"name", htmlEscape(name)},
          {"path", urlEncode(name)},
          {"modified", formatTime(modifiedOf(st))},
      });
      if (S_ISDIR(st.st_mode)) {
        int64_t items = 0;
        std::error_code ec2;
        for (fs::directory_iterator d(full, ec2), e; !ec2 && d != e; d.increment(ec2)) ++items;
        record->set("items", items);
        dirs->push(record);
      } else {
        record->set("size", sizeText(static_cast<uint64_t>(st.st_size)));
        files->push(record);
      }
    }
    std::string address = serverName;
    if (socket) address += " " + socket->localAddress() + ":" + std::to_string(socket->localPort());
    auto context = Record::make({
        {"address", htmlEscape(address)},
        {"path", htmlEscape(urlDecode(url))},
        {"dirs", dirs},
        {"files", files},
    });
    text = createTemplateHtml(kIndexTemplate, context);
  } else if (content.isNull()) {
    responseCode = {404, "Not Found"};
    auto context = Record::make({{"code", 404}, {"status", "Not Found"}, {"content", "<h1>404 Not Found</h1>"}});
    text = createTemplateHtml(kErrorTemplate, context);
  } else {
    text = content.toString();
  }
  headSent_ = true;
  sendData(text);
}

void WebServerClient::logHTTPRequest(const web::HTTPRequest& request) {
  std::string method = request.method.text().empty() ? "GET" : request.method.text();
  // Queued: the worker writes its lines once its queue has run dry, one write for many.
  std::string line = localDateTime();
  line += " - ";
  line += method;
  line += " - \"";
  line += request.url.empty() ? "/" : request.url;
  line += '"';
  queueStdoutLine(line);
}

namespace {

// The text of a page, kept while the file stays as it was read (same inode, size and time of
// change), so that a page requested again is not read from the disk again. A file changed in
// the last two seconds is read each time and not kept: the file system's clock is coarse, and a
// second write of the same length within one of its ticks would leave the time as it was.
Value pageText(const std::string& path, const struct stat& st) {
  struct Kept {
    ino_t inode;
    off_t size;
    int64_t changed;
    Value text;
  };
  static std::mutex mutex;
  static std::unordered_map<std::string, Kept> kept;
  int64_t changed = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  {
    std::lock_guard guard(mutex);
    auto it = kept.find(path);
    if (it != kept.end() && it->second.inode == st.st_ino && it->second.size == st.st_size &&
        it->second.changed == changed)
      return it->second.text;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error("Can't read file: " + path);
  Value text(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  if (std::time(nullptr) - st.st_mtim.tv_sec < 2) return text;
  std::lock_guard guard(mutex);
  if (kept.size() >= 256) kept.clear();
  kept[path] = Kept{st.st_ino, st.st_size, changed, text};
  return text;
}

}  // namespace

void WebServerClient::runLua(const std::string& path, const std::string& url, const struct stat& st) {
  Value source = pageText(path, st);
  if (luaManager.isNull()) {
    // A server started without an instance manager has nothing to run the page in.
    setError(500, "Internal Server Error", Value("This server runs no Lua pages"));
    finalize();
    return;
  }
  auto logLua = makeFunction([](Args a) -> Value {
    trace(arg<Value>(a, 0).toString(), PosInfos{kTraceClass, "processRequest", __LINE__});
    return {};
  });
  auto self = std::static_pointer_cast<Object>(shared_from_this());
  if (!luaPool.isNull()) {
    // A prepared instance of its own for this request; the pool ends it after the answer.
    const Value takeArgs[] = {Value(url), Value(self), Value(logLua)};
    Value instance = callMember(luaPool, "take", takeArgs);
    // The answer leaves before the instance is given back: its end is no part of the answer.
    struct Release {
      const Value& pool;
      const Value& instance;
      ~Release() {
        if (instance.isNull()) return;
        try {
          const Value a[] = {instance};
          callMember(pool, "release", a);
        } catch (const std::exception& e) {
          trace(errorValue(e), PosInfos{kTraceClass, "processRequest", __LINE__});
        }
      }
    } release{luaPool, instance};
    if (!instance.isNull()) {
      const Value runArgs[] = {instance, source};
      callMember(luaPool, "run", runArgs);
    }
    finalize();
    return;
  }
  const ClassInfo* managerClass = luaManager.object() ? &luaManager.object()->classInfo() : nullptr;
  Value sessions = managerClass ? managerClass->getStatic("luaWebSessions") : Value();
  const Value makeArgs[] = {sessions, Value(url), Value(false), Value(self), Value(logLua)};
  Value instance = callMember(luaManager, "makeLuaInstance", makeArgs);
  if (!instance.isNull()) {
    struct Terminate {
      const Value& manager;
      const Value& instance;
      ~Terminate() {
        try {
          const Value a[] = {instance};
          callMember(manager, "terminateLuaInstance", a);
        } catch (const std::exception& e) {
          trace(errorValue(e), PosInfos{kTraceClass, "processRequest", __LINE__});
        }
      }
    } terminate{luaManager, instance};
    const Value runArgs[] = {source, instance, Value()};
    callMember(luaManager, "runLuaInstance", runArgs);
  }
  finalize();
}

void WebServerClient::answer(const web::HTTPRequestPtr& request, const std::string& base) {
  std::string decoded = urlDecode(request->url);
  // A decoded NUL would cut the path short in the file system: such a name exists nowhere.
  if (decoded.find('\0') != std::string::npos || hasParentSegment(decoded)) {
    fileNotFound(base + "\x01", request->url, Value());
    return;
  }
  std::string path = base + decoded;
  // One look at the path answers what findFile asks.
  struct stat st {};
  bool found = ::stat(path.c_str(), &st) == 0;
  bool directory = found && S_ISDIR(st.st_mode);
  // A directory named without its "/" is sent to the name with it, so that the relative
  // links of its index page and its listing resolve inside it.
  if (!request->url.empty() && request->url.back() != '/' && directory) {
    std::string location = "/" + request->url + "/";
    if (request->ourl.size() > request->url.size()) location += request->ourl.substr(request->url.size());
    setRedirect(location);
    headSent_ = true;
    sendData("");
    return;
  }
  Value file = !found ? Value() : directory ? findIndexFile(path) : Value(path);
  if (file.isNull()) {
    fileNotFound(path, request->url, Value());
    return;
  }
  std::string contentType;
  if (auto accept = request->headers.find("Accept"); accept && *accept) {
    std::string_view item = **accept;
    item = item.substr(0, item.find(','));
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) item.remove_prefix(1);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back()))) item.remove_suffix(1);
    if (mime.count(std::string(item))) contentType = std::string(item);
  }
  if (contentType.empty()) contentType = getFileContentType(file.str());
  setHeader("Content-Type", contentType);
  // The file's name decides, not how the URL spells it: "page.lu%61" names page.lua too, and
  // must run it rather than send its text.
  if (decoded.size() >= 4 && decoded.compare(decoded.size() - 4, 4, ".lua") == 0) {
    runLua(path, request->url, st);
  } else {
    sendFile(file.str());
  }
}

void WebServerClient::processRequest(const web::HTTPRequestPtr& request, const Value& rootArg) {
  ::sys::net::WebServerClient::processRequest(request, rootArg);
  headSent_ = false;
  std::string base = rootArg.isNull() ? root : rootArg.toString();
  try {
    answer(request, base);
  } catch (const std::exception&) {
    // Nothing more is sent on this connection: a client must not wait for an answer that
    // never comes. An error before the head went out is answered with 500 first.
    auto owner = server.lock();
    if (!headSent_) sendError(500);
    if (owner) owner->stopClient(socket);
    throw;
  }
  logHTTPRequest(*request);
  if (onProcessRequestComplete) {
    const Value a[] = {Value(request->url), Value(responseCode.code), Value(responseCode.text)};
    onProcessRequestComplete->call(a);
  }
}

}  // namespace wtri
