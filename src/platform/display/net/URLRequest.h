#pragma once

#include <memory>
#include <string>

#include "core/Array.h"
#include "core/Object.h"
#include "util/HttpTransfer.h"

namespace brindle::display {

// What to fetch and how: the URL, the method (any method token; GET by default), the data
// (text, a ByteArray, URLVariables or a record of fields), header lines, the content type of
// the data, and credentials. For GET and HEAD the data goes into the query; for every other
// method it is the body, sent as "application/x-www-form-urlencoded" unless `contentType`
// says otherwise.
class URLRequest : public Object {
  BRINDLE_OBJECT
 public:
  // The authentication schemes, as bits that can be combined.
  static constexpr int AUTH_BASIC = 1;
  static constexpr int AUTH_DIGEST = 2;
  static constexpr int AUTH_GSSNEGOTIATE = 4;
  static constexpr int AUTH_NTLM = 8;
  static constexpr int AUTH_DIGEST_ANY = 15;
  static constexpr int AUTH_DIGEST_IE = 16;

  explicit URLRequest(std::string url = "") : url(std::move(url)) {}

  std::string url;
  Value data;
  ArrayPtr requestHeaders = Array::make();
  Value contentType;  // a string, or null for the default
  std::string userAgent;
  // Whether credentials are sent when the server asks for them.
  bool authenticate = true;
  bool followRedirects = true;
  // Milliseconds without a byte from the server before the load fails; a connection that takes
  // longer than this (or ten seconds) fails too.
  double idleTimeout = 30000;
  // The allowed authentication schemes (AUTH_* bits; 0 allows basic) and the credentials.
  int authType = 0;

  const std::string& method() const { return method_; }
  // Any HTTP method token; anything else (blanks, line breaks) is an error.
  void setMethod(const std::string& method);
  // Sets the credentials and allows the basic or digest scheme for them.
  void basicAuth(const std::string& user, const std::string& password);
  void digestAuth(const std::string& user, const std::string& password);
  // "user:password"; the first ":" separates the two.
  void setCredentials(const std::string& credentials);
  bool hasCredentials() const { return !user_.empty() || !password_.empty(); }

  // The transfer this request asks for. Bad header lines raise an error here.
  HttpTransfer::Request transferRequest() const;
  // The URL with the data of a GET or HEAD request in its query.
  std::string urlWithQuery() const;
  // Opens `url` with the desktop's opener (xdg-open), the URL as one argument and never
  // through a shell. Where the opener is missing or fails, the trace output says so. A text
  // without a scheme is an error, so that no URL can pass for an option.
  static void launchBrowser(const std::string& url);
  void launchBrowser() const { launchBrowser(urlWithQuery()); }
  // Never shows the credentials.
  std::string toString() const override;

 private:
  std::string dataText() const;
  std::string method_ = "GET";
  std::string user_, password_;
};

using URLRequestPtr = std::shared_ptr<URLRequest>;

}  // namespace brindle::display
