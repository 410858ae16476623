#pragma once

#include <string>
#include <utility>
#include <vector>

namespace brindle::oauth {

// OAuth 1.0a request signing with HMAC-SHA1 (RFC 5849, section 3.4).
class OAuth1Signature {
 public:
  using Params = std::vector<std::pair<std::string, std::string>>;

  // Percent-encoding of everything but letters, digits and - . _ ~ (RFC 5849, 3.6).
  static std::string encode(const std::string& text);
  // The pairs of a form-encoded text ("+" is a space).
  static Params parseForm(const std::string& text);
  // The base string URI: scheme and host in lower case, default port and query left out.
  static std::string baseUri(const std::string& url);
  // The signature base string of a request: method, base URI and the sorted, encoded pairs of
  // `oauth` and of the URL's query and of `form` (a form-encoded body, or empty).
  static std::string baseString(const std::string& method, const std::string& url, const Params& oauth,
                                const std::string& form);
  static std::string sign(const std::string& baseString, const std::string& consumerSecret,
                          const std::string& tokenSecret);
  // The "OAuth ..." value of the Authorization header for these protocol parameters.
  static std::string header(const Params& oauth);
};

}  // namespace brindle::oauth
