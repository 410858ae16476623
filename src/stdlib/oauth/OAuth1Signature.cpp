/*
 * Builds and signs OAuth 1.0a requests. baseString gathers the protocol pairs, the pairs of the
 * URL's query and those of a form body, encodes and sorts them, and joins the result to the method
 * and to baseUri. sign turns that text into a Base64 HMAC-SHA1, and header writes the parameters
 * out. header adds no signature itself, so the signature has to be among the parameters it is
 * given. The functions keep no state between calls.
 */
#include "stdlib/oauth/OAuth1Signature.h"

#include <mbedtls/md.h>

#include <algorithm>
#include <cctype>

#include "stdlib/Base64.h"
#include "util/URLParser.h"

namespace brindle::oauth {

namespace {

// Undoes form encoding. An escape needs two hex digits: "a%20b+c" gives "a b c", while the percent
// sign in "50%" or "%zz" stays as it is.
std::string decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string OAuth1Signature::encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half of the byte first: '/' is 0x2F and becomes "%2F". The digits must be capitals,
      // because the signature covers these exact characters.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

OAuth1Signature::Params OAuth1Signature::parseForm(const std::string& text) {
  Params out;
  size_t start = 0;
  while (start < text.size()) {
    size_t amp = text.find('&', start);
    if (amp == std::string::npos) amp = text.size();
    std::string pair = text.substr(start, amp - start);
    start = amp + 1;
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // A pair without "=" keeps its name and gets an empty value, since substr up to npos takes the
    // whole pair.
    out.emplace_back(decode(pair.substr(0, eq)), eq == std::string::npos ? "" : decode(pair.substr(eq + 1)));
  }
  return out;
}

std::string OAuth1Signature::baseUri(const std::string& url) {
  URLParser p(url);
  std::string scheme = lower(p.protocol.toString());
  std::string host = lower(p.host.toString());
  std::string port = p.port.isNull() ? "" : p.port.str();
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
  std::string path = p.path.isNull() || p.path.str().empty() ? "/" : p.path.str();
  return scheme + "://" + host + (port.empty() ? "" : ":" + port) + path;
}

std::string OAuth1Signature::baseString(const std::string& method, const std::string& url,
                                        const Params& oauth, const std::string& form) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [k, v] : oauth) {
    // The signature cannot cover itself, so a list that already holds it gives the same base
    // string.
    if (k != "oauth_signature") pairs.emplace_back(encode(k), encode(v));
  }
  URLParser p(url);
  if (!p.query.isNull()) {
    for (const auto& [k, v] : parseForm(p.query.str())) pairs.emplace_back(encode(k), encode(v));
  }
  for (const auto& [k, v] : parseForm(form)) pairs.emplace_back(encode(k), encode(v));
  // Sorting comes after encoding because the order is defined on the encoded bytes; equal names
  // are ordered by value.
  std::sort(pairs.begin(), pairs.end());
  std::string normalized;
  for (const auto& [k, v] : pairs) normalized += (normalized.empty() ? "" : "&") + k + "=" + v;
  std::string m = method;
  for (char& c : m) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The joined pairs are encoded once more here, so "a=1&b=2" enters as "a%3D1%26b%3D2".
  return m + "&" + encode(baseUri(url)) + "&" + encode(normalized);
}

std::string OAuth1Signature::sign(const std::string& baseString, const std::string& consumerSecret,
                                  const std::string& tokenSecret) {
  // The "&" stays even when the token secret is empty, as before a token has been obtained.
  std::string key = encode(consumerSecret) + "&" + encode(tokenSecret);
  unsigned char mac[20];
  mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA1), reinterpret_cast<const unsigned char*>(key.data()),
                  key.size(), reinterpret_cast<const unsigned char*>(baseString.data()), baseString.size(), mac);
  return sys::Base64::encode(std::string_view(reinterpret_cast<const char*>(mac), sizeof mac));
}

std::string OAuth1Signature::header(const Params& oauth) {
  std::string out = "OAuth ";
  bool first = true;
  for (const auto& [k, v] : oauth) {
    out += (first ? "" : ", ") + encode(k) + "=\"" + encode(v) + "\"";
    first = false;
  }
  return out;
}

}  // namespace brindle::oauth
