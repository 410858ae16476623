#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/Object.h"
#include "host/WebClient.h"
#include "web/HTTPRequest.h"
#include "web/Socket.h"

namespace brindle::web {
class ThreadSocketServer;
}

namespace sys::net {

// The client object of one connection: it holds the request being answered, builds the
// response (status, headers, a body collected in memory) and writes it to the socket.
class WebServerClient : public brindle::Object, public hlua::WebClient {
  BRINDLE_OBJECT
 public:
  struct ResponseCode {
    int code = 200;
    std::string text = "OK";
  };

  explicit WebServerClient(brindle::web::SocketPtr socket);

  std::map<std::string, std::string> mime;
  brindle::web::SocketPtr socket;
  std::string bufferOutput;
  bool bufferOpen = false;
  ResponseCode responseCode;
  brindle::web::OrderedMap responseHeaders;
  brindle::web::HTTPRequestPtr request;
  // The server that writes for this client (a failed write closes the connection there); when
  // unset, writes go straight to the socket.
  std::weak_ptr<brindle::web::ThreadSocketServer> server;
  // Set on the socket thread once the connection must end (a request that could not be
  // served): later bytes are not framed any more.
  std::atomic<bool> closing{false};
  std::atomic<bool> continueSent{false};

  brindle::web::HTTPRequestPtr readRequest(std::string_view window);
  brindle::web::HTTPRequestPtr getRequest() const { return request; }
  virtual void processRequest(const brindle::web::HTTPRequestPtr& request, const brindle::Value& root);
  virtual brindle::web::OrderedMap createResponseHeaders();
  void setHeader(const std::string& name, const std::string& value);
  void writeString(const brindle::Value& text);
  void setRedirect(const std::string& url);
  void setError(int code, const std::string& text, const brindle::Value& message);
  std::string getFileContentType(const std::string& path) const;
  void sendHeaders();
  // The status line and the headers as sendHeaders writes them.
  std::string headText();
  void sendData(std::string_view text);
  void finalize();
  // Answers a request that cannot be served with an error of its own and ends the
  // connection (400, 411, 413) or keeps it (405, which names the methods served).
  void sendError(int code);

  void sendErrorResponse(int code, const std::string& title, const std::string& message) override {
    setError(code, title, brindle::Value(message));
  }

  // The status text the server gives its own error answers.
  static std::string statusText(int code);
  // The current local time as YYYY-MM-DD HH:MM:SS.
  static std::string localDateTime();

 protected:
  // Writes to the connection; a HEAD request's body is not written.
  void output(std::string_view bytes);
  void outputBody(std::string_view bytes);
};

using WebServerClientPtr = std::shared_ptr<WebServerClient>;

}  // namespace sys::net
