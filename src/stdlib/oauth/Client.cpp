/*
 * Signs and sends OAuth requests over HTTP and turns the answers into token objects. The public
 * calls gather the form fields, body and credentials, and `send` does the rest: it places the
 * fields, builds the Authorization header and reports status, body and error in one Answer. The
 * caller judges that Answer, so plain requests and token steps draw the line for failure
 * differently. The client keeps state between calls: an access token stored by an exchange is what
 * later requests authorise with. OAuth 1 goes from request token to verifier to access token; an
 * OAuth 2 refresh needs a refresh token stored beforehand.
 */
#include "stdlib/oauth/Client.h"

#include <ctime>

#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Function.h"
#include "stdlib/Base64.h"
#include "stdlib/Json.h"
#include "stdlib/net/Http.h"
#include "stdlib/net/SecureRandom.h"
#include "stdlib/oauth/OAuth1Signature.h"
#include "stdlib/oauth/OAuthVersion.h"

namespace brindle::oauth {

namespace {

constexpr const char* kFormType = "application/x-www-form-urlencoded";

// Gives two digits per byte, high half first: the byte 0xAF becomes "af", and 16 bytes make a
// 32-character nonce.
std::string randomHex(size_t bytes) {
  std::vector<uint8_t> raw(bytes);
  net::SecureRandom::fill(raw.data(), raw.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : raw) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Keeps the order and any repeated names: (a, 1), (b, 2) gives "a=1&b=2". An empty list gives an
// empty string, which `send` takes to mean there is no query to add.
std::string formOf(const std::vector<std::pair<std::string, std::string>>& params) {
  std::string out;
  for (const auto& [k, v] : params) {
    out += (out.empty() ? "" : "&") + OAuth1Signature::encode(k) + "=" + OAuth1Signature::encode(v);
  }
  return out;
}

// Appends to what the caller has already put in `out`, so a name present in both is sent twice
// rather than replaced. Null adds nothing.
void addFields(std::vector<std::pair<std::string, std::string>>& out, const Value& params) {
  if (params.isNull()) return;
  RecordPtr r = params.record();
  if (!r) throw Error("OAuth parameters must be a table of fields, not " + params.toString());
  for (const auto& [k, v] : *r) out.emplace_back(k, v.toString());
}

}  // namespace

// The property setters filter what they are given: a value of the wrong kind is stored as null
// instead of raising, so the effect shows only at the next request or token step.
const ClassInfo& Client::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Client>("brindle.oauth.Client")
      .constructor([](Args a) -> ObjectPtr {
        return std::make_shared<Client>(arg<Value>(a, 0), arg<Value>(a, 1).as<Consumer>());
      })
      .field("customContentType", &Client::customContentType)
      .property("version", [](Client& c) { return c.version; },
                [](Client& c, const Value& v) { c.version = OAuthVersion::indexOf(v) >= 0 ? v : Value(); })
      .property("consumer", [](Client& c) { return c.consumer; },
                [](Client& c, const Value& v) { c.consumer = v.as<Consumer>(); })
      .property("accessToken", [](Client& c) { return c.accessToken; },
                [](Client& c, const Value& v) {
                  // Either kind of token is accepted whatever the version. The match between token
                  // and version is tested when a request is made, so the version may be set after
                  // the token.
                  c.accessToken = v.as<OAuth1AccessToken>() || v.as<OAuth2AccessToken>() ? v : Value();
                })
      .property("refreshToken", [](Client& c) { return c.refreshToken; },
                [](Client& c, const Value& v) { c.refreshToken = v.as<RefreshToken>(); })
      .method("request", &Client::request)
      .method("requestUrlEncoded", &Client::requestUrlEncoded)
      .method("requestJSON", &Client::requestJSON)
      .method("getRequestToken", &Client::getRequestToken)
      .method("getAccessToken1", &Client::getAccessToken1)
      .method("getAccessToken2", &Client::getAccessToken2)
      .method("refreshAccessToken", &Client::refreshAccessToken)
      .method("toString", &Client::toString)
      .staticMethod("strToMap", [](const std::string& t) { return Client::strToMap(t); })
      .staticMethod("jsonToMap", [](const std::string& t) { return Client::jsonToMap(t); })
      .build();
  return info;
}

// An unknown version is kept as null. Then neither `isV1` nor `isV2` holds: requests go out with
// no Authorization header and the token steps raise.
Client::Client(const Value& version, ConsumerPtr consumer)
    : version(OAuthVersion::indexOf(version) >= 0 ? version : Value()), consumer(std::move(consumer)) {}

bool Client::isV1() const { return OAuthVersion::indexOf(version) == OAuthVersion::V1; }
bool Client::isV2() const { return OAuthVersion::indexOf(version) == OAuthVersion::V2; }

std::string Client::toString() const {
  return std::string("[OAuth Client ") + (isV1() ? "V1" : isV2() ? "V2" : "null") +
         (consumer ? " " + consumer->key : "") + "]";
}

Client::Answer Client::send(std::string method, std::string url, const Params& form, const std::string* rawBody,
                            const Params& extraOAuth, const std::string& tokenSecret, const std::string& token,
                            std::vector<std::pair<std::string, std::string>> headers) {
  Answer answer;
  // Upper case first, because the tests below compare exact text and the signature covers the
  // method. The cast keeps `toupper` from receiving a negative value.
  for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bool inQuery = method == "GET" || method == "HEAD";
  std::string formText = formOf(form);
  // This has to come before signing, since the base string is built from the final URL. "/me?x=1"
  // with the field b=2 becomes "/me?x=1&b=2"; without a query it would be "/me?b=2".
  if (inQuery && !formText.empty()) {
    url += (url.find('?') == std::string::npos ? "?" : "&") + formText;
  }
  std::string body = rawBody ? *rawBody : inQuery ? "" : formText;
  // The custom type applies to a raw body only; form fields are always labelled as the form they
  // are encoded as.
  std::string type = rawBody && !customContentType.isNull() ? customContentType.toString() : kFormType;
  if (isV1()) {
    Params oauth = {
        {"oauth_consumer_key", consumer ? consumer->key : ""},
        {"oauth_nonce", randomHex(16)},
        {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", std::to_string(std::time(nullptr))},
        {"oauth_version", "1.0"},
    };
    // Left out while there is no token yet, as in the request-token step.
    if (!token.empty()) oauth.emplace_back("oauth_token", token);
    // The callback or verifier must join before the base string is built, so that the signature
    // covers it.
    for (const auto& p : extraOAuth) oauth.push_back(p);
    // Only a form body takes part in the signature (RFC 5849, 3.4.1.3.1).
    std::string signedForm = !inQuery && type == kFormType ? body : "";
    std::string base = OAuth1Signature::baseString(method, url, oauth, signedForm);
    // The signature is computed over all the other parameters, so it can be added only once the
    // base string exists. The token secret is empty until a request token has been issued.
    oauth.emplace_back("oauth_signature", OAuth1Signature::sign(base, consumer ? consumer->secret : "", tokenSecret));
    headers.emplace_back("Authorization", OAuth1Signature::header(oauth));
  } else if (auto t = accessToken.as<OAuth2AccessToken>(); t && isV2() && !t->token.empty()) {
    // An Authorization header from the caller wins. `tokenRequest` relies on this: during a
    // refresh the old access token is still held, and its bearer header must not join the Basic
    // one.
    bool given = false;
    for (const auto& h : headers) given = given || h.first == "Authorization";
    if (!given) headers.emplace_back("Authorization", "Bearer " + t->token);
  }
  auto http = std::make_shared<net::Http>(url);
  // The callbacks below write to the local `answer` and the response is read right after the call,
  // so the request has to finish before this function returns.
  http->blocking = true;
  try {
    for (const auto& [k, v] : headers) http->setHeader(k, v);
    // A raw body is sent even with GET or HEAD; form fields for those methods are already in the
    // URL.
    if (!inQuery || rawBody) {
      http->setHeader("Content-Type", type);
      http->setPostData(Value(body));
    }
    http->onStatus = fn([&answer](int status) { answer.status = status; });
    http->onError = fn([&answer](const std::string& e) { answer.error = e; });
    http->customRequest(false, Value(), Value(), Value(method));
  } catch (const std::exception& e) {
    // The exception becomes the answer's error text, replacing any that the callback left, so
    // callers handle both kinds of failure in one place.
    answer.error = errorValue(e).toString();
  }
  if (!http->responseData.isNull()) answer.body = http->responseData.str();
  return answer;
}

std::string Client::request(const std::string& url, const Value& method, const Value& data) {
  // False means GET, just as null does.
  std::string m = method.isNull() ? "GET" : method.isBool() ? (method.boolValue() ? "POST" : "GET") : method.toString();
  Params form;
  std::string raw;
  bool hasRaw = false;
  if (data.record()) {
    addFields(form, data);
  } else if (!data.isNull()) {
    raw = data.bytes() ? std::string(data.bytes()->data().begin(), data.bytes()->data().end()) : data.toString();
    // Kept apart from the text itself, so that an empty string still counts as a body, unlike
    // null.
    hasRaw = true;
  }
  std::string token, secret;
  // Only the OAuth 1 token is picked out here; `send` reads an OAuth 2 token from the client
  // itself.
  if (auto t = accessToken.as<OAuth1AccessToken>(); t && isV1()) {
    token = t->token;
    secret = t->secret;
  }
  Answer a = send(m, url, form, hasRaw ? &raw : nullptr, {}, secret, token, {});
  // Status 0 means no HTTP status arrived, so the transport error is reported. With a status, the
  // code decides: 404 raises with the server's text, while 302 returns its body.
  if (a.status == 0 && !a.error.empty()) throw Error("OAuth request failed: " + a.error);
  if (a.status >= 400) {
    throw Error("OAuth request failed with HTTP status " + std::to_string(a.status) + ": " + a.body);
  }
  return a.body;
}

RecordPtr Client::requestUrlEncoded(const std::string& url, const Value& method, const Value& data) {
  return strToMap(request(url, method, data));
}

Value Client::requestJSON(const std::string& url, const Value& method, const Value& data) {
  return jsonToMap(request(url, method, data));
}

// The result is not stored in the client: the caller must keep it and hand it to
// `getAccessToken1`, which needs its secret.
RequestTokenPtr Client::getRequestToken(const std::string& url, const Value& callback, const Value& params) {
  if (!isV1()) throw Error("Request token only applies to OAuth 1.");
  Params form;
  addFields(form, params);
  Params extra = {{"oauth_callback", callback.isNull() ? "oob" : callback.toString()}};
  Answer a = send("POST", url, form, nullptr, extra, "", "", {});
  // Outside 200 to 299 the body is not parsed and `fields` stays null, so the null test must come
  // before the lookup.
  RecordPtr fields = a.status >= 200 && a.status < 300 ? strToMap(a.body) : nullptr;
  if (!fields || fields->get("oauth_token").isNull()) throw Error("Failed to get request token.");
  return std::make_shared<RequestToken>(fields->get("oauth_token").toString(),
                                        fields->get("oauth_token_secret").toString());
}

OAuth1AccessTokenPtr Client::getAccessToken1(const std::string& url, const Value& requestToken,
                                             const std::string& verifier) {
  if (!isV1()) throw Error("Cannot call an OAuth 1 method from a non-OAuth 1 flow.");
  auto rt = requestToken.as<RequestToken>();
  if (!rt) throw Error("Failed to get access token.");
  // This one call is signed with the request token's secret; later requests use the secret of the
  // token stored below.
  Answer a = send("POST", url, {}, nullptr, {{"oauth_verifier", verifier}}, rt->secret, rt->token, {});
  RecordPtr fields = a.status >= 200 && a.status < 300 ? strToMap(a.body) : nullptr;
  if (!fields || fields->get("oauth_token").isNull()) throw Error("Failed to get access token.");
  auto token = std::make_shared<OAuth1AccessToken>(fields->get("oauth_token").toString(),
                                                   fields->get("oauth_token_secret").toString());
  accessToken = Value(token);
  return token;
}

Client::Answer Client::tokenRequest(const std::string& url, Params form) {
  // The client authenticates with HTTP Basic, which every provider must accept (RFC 6749, 2.3.1).
  std::string id = consumer ? consumer->key : "";
  std::string secret = consumer ? consumer->secret : "";
  // Key and secret are encoded separately before joining, so a colon inside either is not mistaken
  // for the separator.
  std::string basic = "Basic " + sys::Base64::encode(OAuth1Signature::encode(id) + ":" + OAuth1Signature::encode(secret));
  Value saved = customContentType;
  customContentType = Value();
  Answer a = send("POST", url, form, nullptr, {}, "", "", {{"Authorization", basic}, {"Accept", "application/json"}});
  customContentType = saved;
  return a;
}

// Raises before it stores anything when the status or the token is bad, so a failed exchange
// leaves the earlier tokens in place.
OAuth2AccessTokenPtr Client::takeTokens(const Answer& a) {
  if (a.status < 200 || a.status >= 300) throw Error("Failed to get access token.");
  Value fields;
  try {
    fields = jsonToMap(a.body);
  } catch (const std::exception&) {
    fields = Value(strToMap(a.body));  // some providers answer with a form
  }
  Value token = getMember(fields, "access_token");
  if (token.isNull() || token.toString().empty()) throw Error("Failed to get access token.");
  auto access = std::make_shared<OAuth2AccessToken>(token.toString(), getMember(fields, "expires_in").toInt());
  accessToken = Value(access);
  Value refresh = getMember(fields, "refresh_token");
  // A provider may leave the refresh token out of its answer; the one already held then stays in
  // use for the next refresh.
  if (!refresh.isNull() && !refresh.toString().empty()) refreshToken = std::make_shared<RefreshToken>(refresh.toString());
  return access;
}

OAuth2AccessTokenPtr Client::getAccessToken2(const std::string& url, const std::string& code, const Value& redirectUri,
                                             const Value& params) {
  if (!isV2()) throw Error("Cannot call an OAuth 2 method from a non-OAuth 2 flow.");
  Params form = {{"grant_type", "authorization_code"}, {"code", code}};
  // Sent only when given.
  if (!redirectUri.isNull()) form.emplace_back("redirect_uri", redirectUri.toString());
  addFields(form, params);
  return takeTokens(tokenRequest(url, form));
}

OAuth2AccessTokenPtr Client::refreshAccessToken(const std::string& url, const Value& params) {
  if (!isV2()) throw Error("Cannot call an OAuth 2 method from a non-OAuth 2 flow.");
  // Checked before any request is made. The token comes from an earlier exchange or from setting
  // `refreshToken` directly.
  if (!refreshToken || refreshToken->token.empty()) throw Error("Missing refresh token.");
  Params form = {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken->token}};
  addFields(form, params);
  return takeTokens(tokenRequest(url, form));
}

// Every value is stored as text: "expires_in=3600" gives the string "3600", not a number.
RecordPtr Client::strToMap(const std::string& text) {
  auto r = Record::make();
  for (const auto& [k, v] : OAuth1Signature::parseForm(text)) r->set(k, Value(v));
  return r;
}

Value Client::jsonToMap(const std::string& text) {
  Value v = sys::Json::parse(text);
  // `takeTokens` depends on this raising to fall back to form parsing. The message quotes at most
  // 80 bytes of the text.
  if (!v.record()) throw Error("Not a JSON object: " + text.substr(0, 80));
  return v;
}

}  // namespace brindle::oauth
