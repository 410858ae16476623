/*
 * Collects the HTTP response of one connection in memory and writes it out. processRequest resets
 * status, headers and body; the setters and writeString then change that state, and finalize
 * passes the body to sendData, which adds the length and sends everything through output.
 * sendError is a separate path that replaces the status and headers and writes a complete answer
 * at once. The object serves successive requests, so what one leaves behind lasts until
 * processRequest or an error call replaces it.
 */
#include "web/sysnet/WebServerClient.h"

#include <ctime>

#include "core/ClassBuilder.h"
#include "web/ThreadSocketServer.h"

namespace sys::net {

using namespace brindle;

const ClassInfo& WebServerClient::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<WebServerClient>("sys.net.WebServerClient")
          .property("request", [](WebServerClient& c) { return Value(c.request); })
          .property("responseCode",
                    [](WebServerClient& c) {
                      return Record::make({{"code", c.responseCode.code}, {"text", c.responseCode.text}});
                    })
          .method("getRequest", [](WebServerClient& c, Args) { return Value(c.request); })
          .method("setHeader", &WebServerClient::setHeader)
          .method("writeString", &WebServerClient::writeString)
          .method("setRedirect", &WebServerClient::setRedirect)
          .method("setError", &WebServerClient::setError)
          .method("getFileContentType", &WebServerClient::getFileContentType)
          .method("finalize", &WebServerClient::finalize)
          .build();
  return info;
}

WebServerClient::WebServerClient(web::SocketPtr socket)
    : mime{{"css", "text/css"},   {"gif", "image/gif"},
           {"html", "text/html"}, {"jpg", "image/jpeg"},
           {"jpeg", "image/jpeg"}, {"js", "application/javascript"},
           {"png", "image/png"},  {"txt", "text/plain"},
           {"xml", "text/xml"}},
      socket(std::move(socket)) {}

std::string WebServerClient::localDateTime() {
  // Every answer and every log line carries the time: a thread forms its text once a second.
  thread_local std::time_t formed = -1;
  // Kept per thread, so callers on different threads need no lock.
  thread_local std::string text;
  std::time_t now = std::time(nullptr);
  if (now != formed) {
    std::tm tm{};
    localtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
    text = buffer;
    formed = now;
  }
  return text;
}

std::string WebServerClient::statusText(int code) {
  switch (code) {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Request Entity Too Large";
    case 500: return "Internal Server Error";
    default: return "Error";
  }
}

// Expects exactly the bytes of one measured request. It runs on a socket thread and leaves the
// response fields alone, since the worker may be using them for an earlier request.
web::HTTPRequestPtr WebServerClient::readRequest(std::string_view window) { return web::HTTPRequest::read(window); }

void WebServerClient::processRequest(const web::HTTPRequestPtr& r, const Value&) {
  request = r;
  responseCode = {200, "OK"};
  responseHeaders = createResponseHeaders();
  bufferOutput.clear();
  bufferOpen = true;
}

web::OrderedMap WebServerClient::createResponseHeaders() {
  web::OrderedMap headers;
  headers.set("Date", localDateTime());
  return headers;
}

void WebServerClient::setHeader(const std::string& name, const std::string& value) { responseHeaders.set(name, value); }

// A null value is written as the text null, not skipped.
void WebServerClient::writeString(const Value& text) { bufferOutput += text.isNull() ? "null" : text.toString(); }

// Changes only the status and one header: body text already collected stays, and nothing is sent
// before finalize.
void WebServerClient::setRedirect(const std::string& url) {
  responseCode = {301, "Moved Permanently"};
  responseHeaders.set("Location", url);
}

// Replaces headers and body, so headers set earlier are lost and additional ones must be set
// afterwards. Unlike sendError it writes nothing itself; the text waits in the buffer for
// finalize.
void WebServerClient::setError(int code, const std::string& text, const Value& message) {
  responseCode = {code, text};
  responseHeaders = createResponseHeaders();
  responseHeaders.set("Content-Type", "text/plain");
  bufferOutput = "Error: " + std::to_string(code) + "\r\nStatus: " + text + "\r\n";
  if (!message.isNull()) bufferOutput += "Message: " + message.toString();
  bufferOpen = true;
}

// Looks up the extension of the last path component: "v1.2/page.html" gives "page.html", then
// "html", then text/html. Cutting at the separator first keeps the dot of "v1.2" from counting
// when the file name has none. The lookup is case-sensitive, so "A.PNG" yields unknown/unknown.
std::string WebServerClient::getFileContentType(const std::string& path) const {
  size_t slash = path.find_last_of("/\\");
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  std::string ext = dot == std::string::npos ? "" : last.substr(dot + 1);
  auto it = mime.find(ext);
  return it != mime.end() ? it->second : "unknown/unknown";
}

// Goes through the server while it still exists, otherwise straight to the socket with a
// ten-second limit. A failed direct write shuts the socket down in both directions and is not
// reported to the caller.
void WebServerClient::output(std::string_view bytes) {
  if (bytes.empty()) return;
  if (auto s = server.lock()) {
    s->sendData(socket, bytes);
  } else if (socket) {
    try {
      socket->writeAll(bytes, 10.0);
    } catch (const std::exception&) {
      socket->shutdown(true, true);
    }
  }
}

void WebServerClient::outputBody(std::string_view bytes) {
  if (request && request->method.isHead()) return;
  output(bytes);
}

// Besides forming the text, this may add a Connection entry to responseHeaders. An entry that is
// already there wins, and without a request none is added.
std::string WebServerClient::headText() {
  std::string head = "HTTP/1.1 " + std::to_string(responseCode.code) + " " + responseCode.text + "\r\n";
  if (request && !responseHeaders.has("Connection")) {
    // A connection that ends after this response says so; an HTTP/1.0 client that asked to
    // keep it is told that it stays.
    if (!request->keepAlive()) {
      responseHeaders.set("Connection", "close");
    } else if (request->version == "1.0") {
      responseHeaders.set("Connection", "keep-alive");
    }
  }
  for (const auto& [name, value] : responseHeaders) {
    head += name;
    head += ": ";
    head += value ? *value : "null";
    head += "\r\n";
  }
  head += "\r\n";
  return head;
}

void WebServerClient::sendHeaders() { output(headText()); }

void WebServerClient::sendData(std::string_view text) {
  // Set before the HEAD check, so a HEAD answer states the length of the body it leaves out. It
  // overwrites a length set earlier.
  responseHeaders.set("Content-Length", std::to_string(text.size()));
  if (request && request->method.isHead()) {
    sendHeaders();
    return;
  }
  // The head and a small body go out in one write.
  std::string head = headText();
  // A text of exactly 65536 bytes still joins the head; a longer one is written separately and not
  // copied.
  if (text.size() <= 65536) {
    head.append(text);
    output(head);
  } else {
    output(head);
    output(text);
  }
}

// Sends the collected body and ends the response. Call it once per request, because each call
// writes a full answer, the second one with an empty body.
void WebServerClient::finalize() {
  std::string body = std::move(bufferOutput);
  // A moved-from string has unspecified content, so it is emptied explicitly.
  bufferOutput.clear();
  bufferOpen = false;
  sendData(body);
}

void WebServerClient::sendError(int code) {
  if (!request) request = std::make_shared<web::HTTPRequest>("", "1.1");
  responseCode = {code, statusText(code)};
  responseHeaders = createResponseHeaders();
  responseHeaders.set("Content-Type", "text/plain");
  if (code == 405) {
    responseHeaders.set("Allow", "GET, HEAD, POST");
  } else {
    // Matches the message handler, which stops the client after every code but 405.
    responseHeaders.set("Connection", "close");
  }
  std::string body = "Error: " + std::to_string(code) + "\r\nStatus: " + responseCode.text + "\r\n";
  // Counts the bytes of the body: for 405 the two lines take 12 and 28 bytes, so the header says
  // 40. A HEAD request gets the same header without the body.
  responseHeaders.set("Content-Length", std::to_string(body.size()));
  std::string head = "HTTP/1.1 " + std::to_string(code) + " " + responseCode.text + "\r\n";
  for (const auto& [name, value] : responseHeaders) head += name + ": " + value.value_or("") + "\r\n";
  head += "\r\n";
  output(head + (request->method.isHead() ? "" : body));
}

}  // namespace sys::net
