/*
 * Runs an HTTP request through one curl handle and follows redirects in its own loop. run checks
 * the request headers, sets the handle up afresh for each round trip and performs it; curl
 * meanwhile calls onHeaderLine, onBody and onProgress, which share a Hop with the loop. At the end
 * of a head the header callback decides whether the answer is a redirect to follow or one to
 * deliver, and redirects that are followed do not reach onResponse or onData. The loop then
 * adjusts URL, method, body and credentials and goes round again. Cancelling sets an atomic flag
 * that the callbacks poll.
 */
#include "util/HttpTransfer.h"

#include <curl/curl.h>

#include <cctype>
#include <cmath>
#include <memory>
#include <mutex>

#include "util/URLParser.h"

namespace brindle {

namespace {

void globalInit() {
  // Transfers may start on several threads; call_once makes the later ones wait until curl is set
  // up.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

bool iequals(const std::string& a, const char* b) {
  size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

// A colon ends a scheme when a letter comes first and nothing but scheme characters lies before
// it: "page?u=a:b" has no scheme, because of the "?".
bool hasScheme(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) {
    return false;
  }
  for (size_t i = 1; i < colon; ++i) {
    char c = url[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string schemeOf(const std::string& url) {
  if (!hasScheme(url)) return "";
  std::string s = url.substr(0, url.find(':'));
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Scheme, host and port: what decides whether credentials may travel on to a redirect target.
std::string originOf(const std::string& url) {
  URLParser p(url);
  std::string port = p.port.toString();
  if (p.port.isNull() || port.empty()) port = schemeOf(url) == "https" ? "443" : "80";
  std::string host = p.host.toString();
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return schemeOf(url) + "://" + host + ":" + port;
}

std::string resolveWithCurl(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  std::string out = location;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
    char* full = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK) out = full;
    curl_free(full);
  }
  curl_url_cleanup(u);
  return out;
}

// What one round trip has seen of the response so far.
struct Hop {
  HttpTransfer* transfer = nullptr;
  HttpTransfer::Response* response = nullptr;
  bool follow = true;
  int status = 0;
  std::vector<HttpTransfer::Header> headers;
  std::string location;
  int64_t contentLength = -1;
  bool redirect = false;  // the response is a redirect that will be followed
  // Set once the head of a response to deliver is complete; until then onBody drops what arrives.
  bool delivering = false;
  // Tells a refusal by onData from a real write error, as curl reports both the same way.
  bool stoppedByReader = false;
};

size_t onHeaderLine(char* buffer, size_t size, size_t count, void* user) {
  // curl hands over one complete header line per call and takes a return value other than n as an
  // error, so lines of no use here still answer n.
  Hop& hop = *static_cast<Hop*>(user);
  size_t n = size * count;
  std::string line(buffer, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.starts_with("HTTP/")) {
    // A status line opens a new head, perhaps after an interim one, so what the earlier head left
    // is cleared. "HTTP/1.1 404 Not Found" gives 404.
    size_t space = line.find(' ');
    hop.status = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
    hop.headers.clear();
    hop.location.clear();
    hop.contentLength = -1;
    return n;
  }
  if (line.empty()) {
    if (hop.status >= 100 && hop.status < 200) return n;  // an interim answer: the real one follows
    bool redirectStatus = hop.status == 301 || hop.status == 302 || hop.status == 303 ||
                          hop.status == 307 || hop.status == 308;
    // A redirect status without a Location, or with following switched off, is delivered like an
    // ordinary response.
    hop.redirect = hop.follow && redirectStatus && !hop.location.empty();
    if (!hop.redirect) {
      hop.delivering = true;
      hop.response->status = hop.status;
      hop.response->headers = hop.headers;
      hop.response->contentLength = hop.contentLength;
      if (hop.transfer->onResponse) hop.transfer->onResponse(*hop.response);
    }
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos) return n;
  HttpTransfer::Header h{trim(line.substr(0, colon)), trim(line.substr(colon + 1))};
  if (iequals(h.name, "location")) hop.location = h.value;
  if (iequals(h.name, "content-length")) {
    char* end = nullptr;
    long long length = std::strtoll(h.value.c_str(), &end, 10);
    // Text without digits leaves `end` at the start, and the length then stays -1.
    if (end != h.value.c_str() && length >= 0) hop.contentLength = length;
  }
  hop.headers.push_back(std::move(h));
  return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  Hop& hop = *static_cast<Hop*>(user);
  size_t n = size * count;
  if (hop.transfer->cancelled()) return 0;
  if (!hop.delivering) return n;  // the body of a redirect
  if (hop.transfer->onData && !hop.transfer->onData(data, n)) {
    hop.stoppedByReader = true;
    return 0;
  }
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // curl calls this also while no data moves, which lets a cancel end a wait for the server; a
  // nonzero answer aborts the transfer.
  return static_cast<Hop*>(user)->transfer->cancelled() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

bool HttpTransfer::isHeaderSafe(const std::string& text) {
  for (char c : text) {
    // A line break inside a value would start a header of its own, and a zero byte would cut the
    // line short where it is passed on as a C string.
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

std::string HttpTransfer::completeRedirect(const std::string& requestUrl,
                                           const std::string& location) {
  if (location.starts_with("/")) {
    URLParser p(requestUrl);
    std::string host = p.host.toString();
    if (p.host.isNull() || host.empty() || host.starts_with("[")) {
      return resolveWithCurl(requestUrl, location);  // an IPv6 host: the parser does not split it
    }
    std::string protocol = p.protocol.isNull() ? "http" : p.protocol.toString();
    if (location.starts_with("//")) return protocol + ":" + location;
    std::string out = protocol + "://" + host;
    if (!p.port.isNull() && !p.port.str().empty()) out += ":" + p.port.str();
    return out + location;
  }
  if (hasScheme(location)) return location;
  return resolveWithCurl(requestUrl, location);
}

HttpTransfer::Result HttpTransfer::run(const Request& request) {
  globalInit();
  Result result;
  // Checked before the handle exists, so a bad header costs no connection. A colon or blank in a
  // name would shift the point where name and value part.
  for (const Header& h : request.headers) {
    if (h.name.empty() || !isHeaderSafe(h.name) || !isHeaderSafe(h.value) ||
        h.name.find_first_of(": \t") != std::string::npos) {
      result.error = "Invalid request header: " + h.name;
      return result;
    }
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) {
    result.error = "Cannot start an HTTP transfer";
    return result;
  }
  CURL* c = curl.get();
  std::string url = request.url;
  std::string method = request.method.empty() ? "GET" : request.method;
  bool hasBody = request.hasBody;
  std::vector<Header> headers = request.headers;
  bool sendCredentials = !request.user.empty() || !request.password.empty();
  const std::string origin = originOf(request.url);
  Response response;
  char errorText[CURL_ERROR_SIZE];

  for (int redirects = 0;; ++redirects) {
    // Reset drops the options of the last hop, such as NOBODY or a custom method, but keeps open
    // connections, so a redirect to the same host can reuse one.
    curl_easy_reset(c);
    errorText[0] = '\0';
    Hop hop;
    hop.transfer = this;
    hop.response = &response;
    hop.follow = request.followRedirects;
    response.url = url;

    // curl does not copy the header list, so the list has to live until this hop's transfer is
    // done.
    std::unique_ptr<curl_slist, ListDeleter> list;
    bool expectGiven = false;
    for (const Header& h : headers) {
      if (iequals(h.name, "expect")) expectGiven = true;
      // "Name;" is how curl is told to send a header with an empty value.
      std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
      list.reset(curl_slist_append(list.release(), line.c_str()));
    }
    // No pause for "100 Continue" before a large body: the servers we talk to read it anyway.
    if (!expectGiven) list.reset(curl_slist_append(list.release(), "Expect:"));

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &hop);
    // Otherwise a proxy's answer to CONNECT would pass through onHeaderLine and be taken for the
    // head of the response.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Zero would select curl's own default, so the limit is at least 1 ms: 0.0004 s gives 0.4,
    // which is raised to 1.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max(1.0, request.connectTimeout * 1000)));
    if (request.idleTimeout > 0) {
      // Less than 1 byte per second over this many seconds counts as idle. curl takes whole
      // seconds, so 2.5 is rounded up to 3.
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                       static_cast<long>(std::max(1.0, std::ceil(request.idleTimeout))));
    }
    curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // Matches the certificate's name with the host; the peer check alone would accept a valid
    // certificate issued for another host.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Large reads: fewer system calls and callbacks per megabyte of a large body; memory is
    // touched only as far as a read fills it.
    curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 4L * 1024 * 1024);
    if (!request.proxy.empty()) {
      curl_easy_setopt(c, CURLOPT_PROXY, request.proxy.c_str());
      if (!request.proxyUser.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
      }
    } else {
      curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy from the environment either
    }
    if (sendCredentials) {
      curl_easy_setopt(c, CURLOPT_USERNAME, request.user.c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, request.password.c_str());
      curl_easy_setopt(c, CURLOPT_HTTPAUTH, request.authSchemes ? request.authSchemes : CURLAUTH_BASIC);
    }
    if (method == "GET" && !hasBody) {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD" && !hasBody) {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
      if (hasBody || method == "POST") {
        // curl keeps a pointer to the body, not a copy, which works because `request` outlives the
        // transfer. With the size given, a zero byte in the body does not end it.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, hasBody ? request.body.data() : "");
      }
      // Swaps the method word and leaves the rest of the handling alone, so a PUT with a body is
      // sent like a POST but named PUT.
      if (method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    CURLcode rc = curl_easy_perform(c);
    // Looked at before rc, because an aborted transfer also ends in a curl error, whose text would
    // hide the reason.
    if (cancelled_ || hop.stoppedByReader) {
      result.cancelled = true;
      result.error = "Cancelled";
      return result;
    }
    if (rc != CURLE_OK) {
      result.error = errorText[0] ? std::string(errorText) : curl_easy_strerror(rc);
      // The same code covers a slow connect and an idle response; curl's text tells the idle case
      // apart.
      if (rc == CURLE_OPERATION_TIMEDOUT && result.error.starts_with("Operation too slow")) {
        result.error = "Timed out: the server sent nothing for " +
                       std::to_string(static_cast<long>(std::ceil(request.idleTimeout))) + " s";
      }
      result.security = rc == CURLE_PEER_FAILED_VERIFICATION;
      return result;
    }
    if (!hop.redirect) {
      if (!hop.delivering) {  // a response without a head of its own
        response.status = hop.status;
        if (onResponse) onResponse(response);
      }
      result.ok = true;
      return result;
    }
    // With a limit of 20, the redirects met at counts 0 to 19 are followed and the 21st ends here.
    if (redirects >= kMaxRedirects) {
      result.error = "Too many redirects (more than " + std::to_string(kMaxRedirects) + ") from " +
                     request.url;
      return result;
    }
    std::string next = completeRedirect(url, hop.location);
    std::string scheme = schemeOf(next);
    if (scheme != "http" && scheme != "https") {
      result.security = true;
      result.error = "Redirect to a URL that is not http or https: " + next;
      return result;
    }
    // 303 always, 301 and 302 for a POST, turn the request into a GET without a body, as
    // browsers do; 307 and 308 repeat it as it was.
    if ((hop.status == 303 && method != "HEAD") ||
        ((hop.status == 301 || hop.status == 302) && method == "POST")) {
      // A POST answered with 302 goes on as a GET, while a PUT answered with 302 stays a PUT and
      // sends its body again.
      method = "GET";
      hasBody = false;
      std::erase_if(headers, [](const Header& h) {
        return iequals(h.name, "content-type") || iequals(h.name, "content-length");
      });
    }
    // Credentials go to the origin they were given for, never on to another one.
    if (originOf(next) != origin) {
      // The comparison is with the first URL, and what is dropped stays dropped: after A to B and
      // back to A, the request goes without credentials.
      sendCredentials = false;
      std::erase_if(headers, [](const Header& h) {
        return iequals(h.name, "authorization") || iequals(h.name, "cookie");
      });
    }
    url = next;
    response.redirected = true;
  }
}

}  // namespace brindle
