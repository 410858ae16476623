/*
 * Builds `Lib.OAuth`: the token, consumer and client classes, plus helpers for both protocol
 * versions. `connect` makes a Client for its version and attaches the tokens, and the
 * `buildAuthUrl` functions compose the address where a user grants access. The table depends on no
 * instance and goes through sharedTable.
 */
#include "lua_api/LuaOAuth.h"

#include <cctype>

#include "core/ClassBuilder.h"
#include "core/Convert.h"
#include "lua_api/ModuleEntries.h"
#include "stdlib/Digest.h"
#include "stdlib/Md5.h"
#include "stdlib/net/SecureRandom.h"
#include "stdlib/oauth/Client.h"
#include "stdlib/oauth/OAuthVersion.h"

namespace brindle::api {

namespace {

using namespace oauth;

// Letters, digits and ! ' ( ) * - . _ stay; every other byte becomes %XX.
std::string encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are read as unsigned because isalnum is undefined for negative values and `c >> 4`
  // would index before the table. A space (0x20) becomes %20, and the UTF-8 bytes C3 A9 become
  // %C3%A9.
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("!'()*-._").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// With client id `a b` and params {scope = "x y"}, the result is the url followed by
// `?response_type=code&client_id=a%20b&scope=x%20y`. The url must come without a query, since the
// `?` is added here. Extra parameters go last, and a value that is not a record adds none.
std::string buildAuthUrl2(const std::string& url, const std::string& clientId, const Value& params,
                          const Value& extraParams) {
  std::vector<std::pair<std::string, std::string>> extra;
  if (auto r = extraParams.record()) {
    for (const auto& [k, v] : *r) extra.emplace_back(k, v.toString());
  }
  std::string out = url + "?response_type=code&client_id=" + encode(clientId);
  if (!params.isNull()) {
    // Pairs the script's field name with the query's: `redirectUri` is read and `redirect_uri`
    // written. Fields that are null are left out.
    for (const auto& [name, key] : {std::pair{"redirectUri", "redirect_uri"}, {"scope", "scope"}, {"state", "state"}}) {
      Value v = getMember(params, name);
      if (!v.isNull()) out += std::string("&") + key + "=" + encode(v.toString());
    }
  }
  for (const auto& [k, v] : extra) out += "&" + k + "=" + encode(v);
  return out;
}

// MD5 of the decimal form of a uniform random number in [0, 1), drawn from the process's
// cryptographic generator.
std::string nonce() {
  uint64_t bits = 0;
  net::SecureRandom::fill(reinterpret_cast<uint8_t*>(&bits), sizeof bits);
  // Dropping 11 of 64 bits leaves 53, which a double holds exactly, so the largest quotient is
  // (2^53 - 1) / 2^53, still below 1. If just the top bit is set, r is 2^52 / 2^53 = 0.5.
  double r = static_cast<double>(bits >> 11) / static_cast<double>(uint64_t{1} << 53);
  return sys::Digest::hex(sys::Md5::digest(Value(r).toString()));
}

RecordPtr tokens() {
  return Record::make({
      {"RequestToken", classEntry(RequestToken::staticClassInfo())},
      {"OAuth1AccessToken", classEntry(OAuth1AccessToken::staticClassInfo())},
      {"OAuth2AccessToken", classEntry(OAuth2AccessToken::staticClassInfo())},
      {"RefreshToken", classEntry(RefreshToken::staticClassInfo())},
  });
}

RecordPtr entries() {
  return Record::make({
      {"Consumer", classEntry(Consumer::staticClassInfo())},
      {"Tokens", tokens()},
      {"OAuthVersion", staticEntry(OAuthVersion::staticClassInfo())},
      {"Client", classEntry(Client::staticClassInfo())},
      {"OAuth1", Record::make({
                     {"connect", fn([](const Value& consumer, const Value& accessToken) {
                        auto c = std::make_shared<Client>(Value(OAuthVersion::get(OAuthVersion::V1)), consumer.as<Consumer>());
                        // A token of another class is replaced by null, not reported; the client
                        // is then made without an access token.
                        c->accessToken = accessToken.as<OAuth1AccessToken>() ? accessToken : Value();
                        return c;
                      })},
                     {"buildAuthUrl", fn([](const Value& url, const Value& token) {
                        return url.toString() + "?oauth_token=" + token.toString();
                      })},
                 })},
      {"OAuth2", Record::make({
                     {"connect", fn([](const Value& consumer, const Value& accessToken, const Value& refreshToken) {
                        auto c = std::make_shared<Client>(Value(OAuthVersion::get(OAuthVersion::V2)), consumer.as<Consumer>());
                        c->accessToken = accessToken.as<OAuth2AccessToken>() ? accessToken : Value();
                        // Stored as a typed pointer, null for another class. The access token
                        // stays a Value because that field holds either version's class.
                        c->refreshToken = refreshToken.as<RefreshToken>();
                        return c;
                      })},
                     {"buildAuthUrl", fn([](const std::string& url, const std::string& clientId, const Value& params,
                                            const Value& extraParams) {
                        return buildAuthUrl2(url, clientId, params, extraParams);
                      })},
                     {"nonce", fn([] { return nonce(); })},
                 })},
  });
}

}  // namespace

const ClassInfo& LuaOAuth::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaOAuth>("LuaOAuth").build();
  return info;
}

RecordPtr LuaOAuth::getDeclaration() { return sharedTable<entries>(); }

}  // namespace brindle::api
