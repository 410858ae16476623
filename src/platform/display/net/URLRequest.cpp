/*
 * Holds what a script sets for a request and turns it into the plain HttpTransfer::Request that a
 * fetch runs on. `transferRequest` does the conversion: `dataText` flattens `data` to a string,
 * which becomes part of the URL for GET and HEAD and the body for other methods. Headers, content
 * type and user agent are checked there, so bad values throw before a fetch begins. Separately,
 * `launchBrowser` hands a URL to the desktop's opener in a child process.
 */
#include "platform/display/net/URLRequest.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <thread>

#include "core/ClassBuilder.h"
#include "core/Trace.h"
#include "platform/display/media/ByteArray.h"
#include "platform/display/net/URLRequestHeader.h"
#include "platform/display/net/URLVariables.h"
#include "util/URLParser.h"

// POSIX leaves this declaration to the program. It is passed on so that the opener inherits the
// environment.
extern char** environ;

namespace brindle::display {

const ClassInfo& URLRequest::staticClassInfo() {
  // Reading `credentials` gives "****" or an empty string, so the user and password do not come
  // back through that property.
  static const ClassInfo info = ClassBuilder<URLRequest>("brindle.net.URLRequest")
      .constructor<std::string>()
      .field("url", &URLRequest::url)
      .property("method", &URLRequest::method, &URLRequest::setMethod)
      .field("data", &URLRequest::data)
      .property("requestHeaders", [](URLRequest& r) { return r.requestHeaders; },
                [](URLRequest& r, const Value& v) {
                  // Null becomes an empty array, since `transferRequest` uses the array without a
                  // null test.
                  if (v.isNull()) {
                    r.requestHeaders = Array::make();
                  } else if (auto a = v.array()) {
                    r.requestHeaders = a;
                  } else {
                    throw Error("requestHeaders must be an array of URLRequestHeader");
                  }
                })
      .field("contentType", &URLRequest::contentType)
      .field("userAgent", &URLRequest::userAgent)
      .field("authenticate", &URLRequest::authenticate)
      .field("followRedirects", &URLRequest::followRedirects)
      .field("idleTimeout", &URLRequest::idleTimeout)
      .field("authType", &URLRequest::authType)
      .property("credentials", [](URLRequest& r) { return r.hasCredentials() ? std::string("****") : std::string(); },
                &URLRequest::setCredentials)
      .method("basicAuth", &URLRequest::basicAuth)
      .method("digestAuth", &URLRequest::digestAuth)
      .method("launchBrowser", [](URLRequest& r, Args) { r.launchBrowser(); })
      .method("toString", &URLRequest::toString)
      .staticField("AUTH_BASIC", &AUTH_BASIC)
      .staticField("AUTH_DIGEST", &AUTH_DIGEST)
      .staticField("AUTH_GSSNEGOTIATE", &AUTH_GSSNEGOTIATE)
      .staticField("AUTH_NTLM", &AUTH_NTLM)
      .staticField("AUTH_DIGEST_ANY", &AUTH_DIGEST_ANY)
      .staticField("AUTH_DIGEST_IE", &AUTH_DIGEST_IE)
      .build();
  return info;
}

// Accepts only the characters of an HTTP token, and leaves the old method in place when it throws.
// Case is kept, and the later comparisons with "GET" and "HEAD" are exact.
void URLRequest::setMethod(const std::string& method) {
  bool token = !method.empty();
  for (unsigned char c : method) {
    token = token && (std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) !=
                                              std::string_view::npos);
  }
  if (!token) throw Error("Invalid HTTP method: " + method);
  method_ = method;
}

// Stores the credentials and picks the scheme; they are sent only if `authenticate` is also set.
void URLRequest::basicAuth(const std::string& user, const std::string& password) {
  user_ = user;
  password_ = password;
  authType = AUTH_BASIC;
}

void URLRequest::digestAuth(const std::string& user, const std::string& password) {
  user_ = user;
  password_ = password;
  authType = AUTH_DIGEST;
}

void URLRequest::setCredentials(const std::string& credentials) {
  // Splits at the first colon, so a password may contain more of them: "user:a:b" gives the
  // password "a:b". Without a colon the whole text is the user and the password is empty.
  // `authType` is not changed.
  size_t colon = credentials.find(':');
  user_ = credentials.substr(0, colon);
  password_ = colon == std::string::npos ? "" : credentials.substr(colon + 1);
}

std::string URLRequest::dataText() const {
  if (data.isNull()) return "";
  // Variables and plain records are URL-encoded, while bytes are copied unchanged, zeros included.
  if (auto vars = data.as<URLVariables>()) return vars->toString();
  if (auto bytes = data.bytes()) return std::string(bytes->data().begin(), bytes->data().end());
  if (auto record = data.record()) return URLVariables::encode(*record);
  return data.toString();
}

std::string URLRequest::urlWithQuery() const {
  if ((method_ != "GET" && method_ != "HEAD") || data.isNull()) return url;
  std::string query = dataText();
  if (query.empty()) return url;
  // The query has to go before the fragment: "page?a=1#top" with the data "b=2" becomes
  // "page?a=1&b=2#top".
  size_t hash = url.find('#');
  std::string base = url.substr(0, hash);
  std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
  return base + (base.find('?') == std::string::npos ? "?" : "&") + query + fragment;
}

HttpTransfer::Request URLRequest::transferRequest() const {
  HttpTransfer::Request r;
  r.url = urlWithQuery();
  r.method = method_;
  r.followRedirects = followRedirects;
  // An idle time-out of 0 or less leaves the connect time-out at its default.
  r.idleTimeout = idleTimeout / 1000;
  // Waiting for a connection is waiting for the server too: a shorter idle time-out bounds it.
  if (r.idleTimeout > 0 && r.idleTimeout < r.connectTimeout) r.connectTimeout = r.idleTimeout;
  bool bodyMethod = method_ != "GET" && method_ != "HEAD";
  bool typeGiven = false;
  for (size_t i = 0; i < requestHeaders->size(); ++i) {
    const Value& h = requestHeaders->at(i);
    std::string name = getMember(h, "name").toString();
    std::string value = getMember(h, "value").toString();
    if (!HttpTransfer::isHeaderSafe(name) || !HttpTransfer::isHeaderSafe(value) || name.empty()) {
      throw Error("Invalid request header: " + name);
    }
    // Header names are compared without regard to case, but the name is sent as it was written.
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "content-type") typeGiven = true;
    r.headers.push_back({name, value});
  }
  // For GET and HEAD the data is already in the URL. Data that is set but empty still makes a
  // body, of length zero.
  if (bodyMethod && !data.isNull()) {
    r.hasBody = true;
    r.body = dataText();
    // A Content-Type among the headers wins over `contentType`, so that two are not sent.
    if (!typeGiven) {
      std::string type = contentType.isNull() ? "application/x-www-form-urlencoded" : contentType.toString();
      if (!HttpTransfer::isHeaderSafe(type)) throw Error("Invalid content type: " + type);
      r.headers.push_back({"Content-Type", type});
    }
  }
  // The check on the next line reads `back()`, so this header must be the last one added at that
  // point.
  r.headers.push_back({"User-Agent", userAgent.empty() ? std::string("Brindle/" BRINDLE_VERSION) : userAgent});
  if (!HttpTransfer::isHeaderSafe(r.headers.back().value)) throw Error("Invalid user agent");
  if (authenticate && hasCredentials()) {
    r.user = user_;
    r.password = password_;
    r.authSchemes = authType;
  }
  return r;
}

namespace {

// The URL as the trace output may show it: without a password.
std::string shown(const std::string& url) {
  URLParser p(url);
  if (p.password.isNull() || p.password.str().empty()) return url;
  // Only the password is masked: "user:pw@host" is shown as "user:****@host".
  size_t at = url.find(p.userInfo.str() + "@");
  return at == std::string::npos ? url : url.substr(0, at) + p.user.str() + ":****" + url.substr(at + p.userInfo.str().size());
}

}  // namespace

void URLRequest::launchBrowser(const std::string& url) {
  size_t colon = url.find(':');
  // The first character must be a letter, so the opener cannot take the argument for an option
  // beginning with "-".
  bool scheme = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0]));
  for (size_t i = 0; scheme && i < colon; ++i) {
    char c = url[i];
    scheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  }
  if (!scheme) throw Error("Not a URL: " + shown(url));
  // The URL goes as a single argument with no shell between, so characters such as "&" need no
  // quoting.
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid;
  // `posix_spawnp` returns the error number itself. A missing opener is only traced, whereas a
  // malformed URL throws.
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    BRINDLE_TRACE("brindle.net.URLRequest", "No desktop opener (xdg-open) to open " + shown(url));
    return;
  }
  // Reap the opener in the background; it returns as soon as the browser is asked.
  std::thread([pid, url = shown(url)] {
    int status = 0;
    // The exit code is meaningful only after a normal exit, hence `WIFEXITED` comes before
    // `WEXITSTATUS`.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      BRINDLE_TRACE("brindle.net.URLRequest",
                    "The desktop opener (xdg-open) could not open " + url + " (exit code " +
                        std::to_string(WEXITSTATUS(status)) + ")");
    }
  }).detach();
}

std::string URLRequest::toString() const {
  return "[URLRequest " + method_ + " " + url + "]";
}

}  // namespace brindle::display
