#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Function.h"
#include "util/Template.h"
#include "web/sysnet/WebServerClient.h"

namespace wtri {

// The client of one connection of a named server: answers each request from the server's
// directory tree. A file is sent as it is, a directory by its index file or a listing, a
// missing path by the error page, and a ".lua" file runs in a Lua instance of its own whose
// output is the response.
class WebServerClient : public ::sys::net::WebServerClient {
  BRINDLE_OBJECT
 public:
  WebServerClient(brindle::web::SocketPtr socket, std::string root, brindle::Value luaManager);

  std::vector<std::string> indexFileNames{"index"};
  std::vector<std::string> indexFileTypes{"html", "htm"};
  brindle::FunctionPtr onProcessRequestComplete;
  std::string root;
  brindle::Value luaManager;
  // The server's pool of prepared instances (`hlua.LuaInstancePool`), or null: without one each
  // request's instance is made and ended here.
  brindle::Value luaPool;
  // The name of the server, and how its log lines and errors leave.
  std::string serverName = "Lua Server";

  void processRequest(const brindle::web::HTTPRequestPtr& request, const brindle::Value& root) override;
  brindle::web::OrderedMap createResponseHeaders() override;
  brindle::Value findFile(const std::string& path);
  brindle::Value findIndexFile(const std::string& path);
  void sendFile(const std::string& path);
  void fileNotFound(const std::string& path, const std::string& url, const brindle::Value& content);
  void logHTTPRequest(const brindle::web::HTTPRequest& request);

  static std::string getDateTime(const brindle::Value& date);
  static brindle::TemplatePtr createTemplate(const std::string& assetName);
  static std::string createTemplateHtml(const std::string& assetName, const brindle::Value& context);

  // "+" as a blank and "%" with two hexadecimal digits as that byte.
  static std::string urlDecode(std::string_view text);
  static std::string htmlEscape(std::string_view text);
  // Every byte but the unreserved ones as "%" and two digits.
  static std::string urlEncode(std::string_view text);
  // The size as the listing shows it: a number up to 1024 bytes, then "KB", past 1 MB "MB".
  static brindle::Value sizeText(uint64_t size);

 private:
  void answer(const brindle::web::HTTPRequestPtr& request, const std::string& root);
  void runLua(const std::string& path, const std::string& url, const struct stat& st);
  bool headSent_ = false;
};

}  // namespace wtri
