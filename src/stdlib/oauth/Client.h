#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Object.h"
#include "core/Record.h"
#include "stdlib/oauth/Consumer.h"
#include "stdlib/oauth/OAuth1AccessToken.h"
#include "stdlib/oauth/OAuth2AccessToken.h"
#include "stdlib/oauth/RefreshToken.h"
#include "stdlib/oauth/RequestToken.h"

namespace brindle::oauth {

// An OAuth client for one consumer at one provider: the token steps of OAuth 1.0a (RFC 5849)
// or the authorisation-code and refresh grants of OAuth 2.0 (RFC 6749), and authorised
// requests. Requests go through the HTTP client and return when the answer is in (bounded by
// its time-out); a failed exchange or an HTTP status of 400 or more is an error.
//
// A request's `method` is a method name, true for POST, or null for GET; its `data` is a
// record of form fields (in the query for GET), a text body (sent as `customContentType`,
// else as a form), or null.
class Client : public Object {
  BRINDLE_OBJECT
 public:
  Client(const Value& version, ConsumerPtr consumer);

  Value customContentType;
  Value version;
  ConsumerPtr consumer;
  Value accessToken;
  RefreshTokenPtr refreshToken;

  std::string request(const std::string& url, const Value& method, const Value& data);
  RecordPtr requestUrlEncoded(const std::string& url, const Value& method, const Value& data);
  Value requestJSON(const std::string& url, const Value& method, const Value& data);

  // OAuth 1.0a: temporary credentials for `callback` ("oob" when null), then the token
  // credentials for a request token and the verifier the user brought back.
  RequestTokenPtr getRequestToken(const std::string& url, const Value& callback, const Value& params);
  OAuth1AccessTokenPtr getAccessToken1(const std::string& url, const Value& requestToken, const std::string& verifier);
  // OAuth 2.0: the code the user brought back for an access token (and a refresh token when the
  // provider gives one), both kept by the client; then a new access token for the refresh token.
  // `params` adds form fields to the token request.
  OAuth2AccessTokenPtr getAccessToken2(const std::string& url, const std::string& code, const Value& redirectUri,
                                       const Value& params);
  OAuth2AccessTokenPtr refreshAccessToken(const std::string& url, const Value& params);

  // The fields of a form-encoded text, and of a JSON object.
  static RecordPtr strToMap(const std::string& text);
  static Value jsonToMap(const std::string& text);

  std::string toString() const override;

 private:
  struct Answer {
    int status = 0;
    std::string body;
    std::string error;
  };
  using Params = std::vector<std::pair<std::string, std::string>>;
  bool isV1() const;
  bool isV2() const;
  // Signs (OAuth 1) and sends one request; never raises.
  Answer send(std::string method, std::string url, const Params& form, const std::string* rawBody,
              const Params& extraOAuth, const std::string& tokenSecret, const std::string& token,
              std::vector<std::pair<std::string, std::string>> headers);
  Answer tokenRequest(const std::string& url, Params form);
  OAuth2AccessTokenPtr takeTokens(const Answer& answer);
};

using ClientPtr = std::shared_ptr<Client>;

}  // namespace brindle::oauth
