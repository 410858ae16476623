#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace brindle {

// One HTTP(S) exchange over libcurl, run to its end on the calling thread: the request, the
// redirects it meets (followed here, not by curl, so that a target given as a path keeps the
// scheme, host and port of the URL it came from), and the final response streamed to the
// callbacks. TLS peers are verified against the system's trusted roots. Every wait is bounded:
// connecting by `connectTimeout`, and a response that stops for `idleTimeout` seconds fails.
// `cancel` may be called from any thread and ends the transfer within a few milliseconds.
class HttpTransfer {
 public:
  static constexpr const char* kDefaultCaFile = "/etc/ssl/certs/ca-certificates.crt";
  static constexpr int kMaxRedirects = 20;

  struct Header {
    std::string name, value;
  };

  struct Request {
    std::string url;
    std::string method = "GET";  // any token; GET, HEAD and POST get curl's own handling
    std::vector<Header> headers;
    bool hasBody = false;
    std::string body;
    double connectTimeout = 10;  // seconds
    double idleTimeout = 30;     // seconds without a byte before the transfer fails; 0: never
    bool followRedirects = true;
    // A proxy "host:port" (empty: none) and its credentials.
    std::string proxy, proxyUser, proxyPassword;
    // Credentials for the server, and the curl authentication schemes allowed (0: basic).
    std::string user, password;
    long authSchemes = 0;
    std::string caFile = kDefaultCaFile;
  };

  struct Response {
    int status = 0;
    std::string url;  // the URL that answered, after redirects
    std::vector<Header> headers;
    bool redirected = false;
    int64_t contentLength = -1;  // -1: not announced
  };

  struct Result {
    bool ok = false;
    bool cancelled = false;
    // The failure came from a peer that could not be trusted (its certificate) or a redirect
    // to a scheme other than http and https.
    bool security = false;
    std::string error;
  };

  // The head of the final response, before its first body byte.
  std::function<void(const Response&)> onResponse;
  // Body bytes of the final response; returning false ends the transfer as cancelled.
  std::function<bool(const char* data, size_t size)> onData;

  Result run(const Request& request);
  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }

  // The absolute URL of a redirect target `location` met on a request for `requestUrl`: a
  // target beginning with "/" gets the protocol, host and port of the request URL as URLParser
  // splits it ("//" begins a host of its own); an absolute URL stays; any other relative target
  // is resolved against the request URL.
  static std::string completeRedirect(const std::string& requestUrl, const std::string& location);
  // Whether `text` is free of the bytes that would end a header line early.
  static bool isHeaderSafe(const std::string& text);

 private:
  std::atomic<bool> cancelled_ = false;
};

}  // namespace brindle
