/*
 * Checks the OAuth support at two levels: the OAuth 1 signing code called directly from C++, and
 * the Lib.OAuth table driven by Lua scripts. The signing tests compare against published examples,
 * so they need no server. The script tests run a whole Lua chunk in a ScriptHarness and compare
 * the one string it returns, either a list of failures or a transcript of results. The flow test
 * also starts a local HTTP server and hands its port to the script before running it.
 */
#include <gtest/gtest.h>

#include "host/ScriptHarness.h"
#include "net/TestHttpServer.h"
#include "stdlib/oauth/OAuth1Signature.h"

namespace brindle::oauth {
namespace {

// Signing happens in two steps, and each is pinned by itself: baseString() normalises the request
// into one line of text, and sign() turns that text and the two secrets into the signature. A
// mismatch in the first assertion therefore points at the normalising, not at the hashing.
TEST(OAuth1Signature, SignsTheExamplesOfRfc5849) {
  // Section 3.4.1.1: the signature base string of a request with query, form body and
  // protocol parameters.
  OAuth1Signature::Params oauth = {{"oauth_consumer_key", "9djdj82h48djs9d2"},
                                   {"oauth_token", "kkg2d1bg8f75shh5"},
                                   {"oauth_signature_method", "HMAC-SHA1"},
                                   {"oauth_timestamp", "137131201"},
                                   {"oauth_nonce", "7d8f3e4a"}};
  // The method is upper-cased, the host lower-cased and the default port 80 dropped. Parameters
  // are decoded, encoded again, sorted, and the joined list is encoded once more: "r%20b" in the
  // query ends as "r%2520b", and "2+q" in the body is read as "2 q" and ends as "2%2520q". Equal
  // names sort by value, so a3=2%20q precedes a3=a. Sorting works on encoded names: "c%40" comes
  // before "c2" because '%' is below '2', although a plain '@' would come after it.
  EXPECT_EQ(OAuth1Signature::baseString("post", "http://EXAMPLE.COM:80/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b", oauth,
                                        "c2&a3=2+q"),
            "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%2540%3D"
            "%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_method%3DHMAC-"
            "SHA1%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5");
  // Section 1.2: the signed request for the photo, with its published signature.
  OAuth1Signature::Params photo = {{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                                   {"oauth_token", "nnpp935s01sl7vtp"},
                                   {"oauth_signature_method", "HMAC-SHA1"},
                                   {"oauth_timestamp", "137131202"},
                                   {"oauth_nonce", "chapoH"}};
  // A GET without a body passes an empty form string, so only the query's file and size join the
  // five protocol parameters.
  std::string base =
      OAuth1Signature::baseString("GET", "http://photos.example.net/photos?file=vacation.jpg&size=original", photo, "");
  // HMAC-SHA1 is keyed with both secrets, the consumer's first and then the token's, so swapping
  // the arguments changes the result. The 20-byte digest becomes 28 characters of Base64.
  EXPECT_EQ(OAuth1Signature::sign(base, "kd94hf93k423kf44", "pfsferu6ol9j7j98"), "MdpQcU8iPSUjWoN/UDMsK2sui9I=");
}

// Each line of the script is one check; the script returns the failures, one per line.
constexpr const char* kEdgeCases = R"LUA(
local O = Lib.OAuth
local bad = {}
local function check(name, got, want)
  if got ~= want then bad[#bad + 1] = name .. ": got " .. tostring(got) .. ", want " .. tostring(want) end
end
check("auth url 1", O.OAuth1.buildAuthUrl("http://p/auth", "a b&c"), "http://p/auth?oauth_token=a b&c")
check("auth url 2", O.OAuth2.buildAuthUrl("http://p/auth", "a b"), "http://p/auth?response_type=code&client_id=a%20b")
check("params in order", O.OAuth2.buildAuthUrl("u", "id", { scope = "s t", redirectUri = "http://x/cb" }),
      "u?response_type=code&client_id=id&redirect_uri=http%3A%2F%2Fx%2Fcb&scope=s%20t")
check("empty and tilde", O.OAuth2.buildAuthUrl("u", "id", { state = "" }, { k = "~!'()*" }),
      "u?response_type=code&client_id=id&state=&k=%7E!'()*")
local n1, n2 = O.OAuth2.nonce(), O.OAuth2.nonce()
check("nonce form", n1:match("^[0-9a-f]+$") ~= nil and #n1 == 32, true)
check("nonce differs", n1 ~= n2, true)
local consumer = O.Consumer.new("ck", "cs")
local c = O.Client.new(O.OAuthVersion._.V2, consumer)
check("new client", tostring(c.accessToken) .. tostring(c.refreshToken) .. tostring(c.customContentType), "nilnilnil")
check("consumer kept", c.consumer.key, "ck")
local c2 = O.OAuth2.connect(consumer, O.Tokens.OAuth2AccessToken.new("at"), O.Tokens.RefreshToken.new("rt"))
check("connect fills", c2.accessToken.token .. c2.refreshToken.token, "atrt")
check("expires default", O.Tokens.OAuth2AccessToken.new("t").expires, 0)
check("wrong class is null", O.OAuth1.connect(consumer, "not a token").accessToken, nil)
check("version index", O.OAuthVersion._.V2 ~= O.OAuthVersion._.V1, true)
check("strToMap", O.Client._.strToMap("a=1&b=x%20y").b, "x y")
check("jsonToMap", O.Client._.jsonToMap('{"n":3}').n, 3)
local ok, e = pcall(function() return c:getRequestToken("http://127.0.0.1:1/", nil, nil) end)
check("request token on 2", tostring(e):find("Request token only applies to OAuth 1.", 1, true) ~= nil, true)
ok, e = pcall(function() return c:getAccessToken1("http://127.0.0.1:1/", nil, "v") end)
check("oauth 1 on 2", tostring(e):find("Cannot call an OAuth 1 method from a non-OAuth 1 flow.", 1, true) ~= nil, true)
local c1 = O.OAuth1.connect(consumer, nil)
ok, e = pcall(function() return c1:getAccessToken2("http://127.0.0.1:1/", "code", nil, nil) end)
check("oauth 2 on 1", tostring(e):find("Cannot call an OAuth 2 method from a non-OAuth 2 flow.", 1, true) ~= nil, true)
ok, e = pcall(function() return c:refreshAccessToken("http://127.0.0.1:1/", nil) end)
check("no refresh", tostring(e):find("Missing refresh token.", 1, true) ~= nil, true)
check("secret hidden", tostring(consumer):find("cs", 1, true), nil)
return table.concat(bad, "\n")
)LUA";

// An empty result means that every check held; otherwise the message lists name, got and want for
// each failure. The calls to port 1 must fail on the OAuth version or the missing refresh token,
// not on the connection, which pins that these conditions are tested before a request is sent. The
// URL checks also pin an asymmetry: OAuth1 leaves the token unencoded, while OAuth2 encodes the
// client id.
TEST(LuaOAuth, EdgeCasesOfTheTable) {
  test::ScriptHarness h;
  EXPECT_EQ(h.run(kEdgeCases).toString(), "");
}

// Each step appends one line to out, so the order of the steps is the order of the expected text.
// Later steps lean on tokens the client stored earlier: c1 signs its requests with the token from
// getAccessToken1, and c2 refreshes with the token that came with the code. Steps meant to fail
// run under pcall and keep only the matched message, or the whole error if it is a different one,
// so that a surprise shows up in the comparison.
constexpr const char* kFlows = R"LUA(
local O = Lib.OAuth
local base = "http://127.0.0.1:" .. port
local out = {}
-- OAuth 1.0a: temporary credentials, the user's authorisation, token credentials, a request.
local c1 = O.Client.new(O.OAuthVersion._.V1, O.Consumer.new("ck", "cs"))
local rt = c1:getRequestToken(base .. "/oauth1/request_token", "http://app/cb", nil)
out[#out + 1] = rt.token .. "/" .. rt.secret
out[#out + 1] = O.OAuth1.buildAuthUrl(base .. "/oauth1/authorize", rt.token)
local at = c1:getAccessToken1(base .. "/oauth1/access_token", rt, "ver")
out[#out + 1] = at.token .. "/" .. c1.accessToken.secret
out[#out + 1] = c1:requestJSON(base .. "/oauth1/resource?x=1", "GET", nil).user
out[#out + 1] = c1:requestJSON(base .. "/oauth1/resource", true, { note = "a b" }).user
local ok, e = pcall(c1.getAccessToken1, c1, base .. "/oauth1/access_token", rt, "wrong")
out[#out + 1] = tostring(e):match("Failed to get access token%.") or tostring(e)
local bad = O.Client.new(O.OAuthVersion._.V1, O.Consumer.new("ck", "wrong secret"))
ok, e = pcall(bad.getRequestToken, bad, base .. "/oauth1/request_token", nil, nil)
out[#out + 1] = tostring(e):match("Failed to get request token%.") or tostring(e)
-- OAuth 2.0: the code for tokens, a request, a refresh, a request with the new token.
local c2 = O.Client.new(O.OAuthVersion._.V2, O.Consumer.new("cid", "csecret"))
local t = c2:getAccessToken2(base .. "/oauth2/token", "thecode", "http://app/cb", nil)
out[#out + 1] = t.token .. "/" .. t.expires .. "/" .. c2.refreshToken.token
out[#out + 1] = c2:requestJSON(base .. "/oauth2/resource", "PUT", '{"v":1}').body
local t2 = c2:refreshAccessToken(base .. "/oauth2/token", nil)
out[#out + 1] = t2.token .. "/" .. c2.accessToken.token
out[#out + 1] = c2:requestUrlEncoded(base .. "/form", nil, nil).b
ok, e = pcall(c2.getAccessToken2, c2, base .. "/oauth2/token", "badcode", "http://app/cb", nil)
out[#out + 1] = tostring(e):match("Failed to get access token%.") or tostring(e)
ok, e = pcall(c2.request, c2, base .. "/status/403", nil, nil)
out[#out + 1] = tostring(e):match("HTTP status 403") or tostring(e)
return table.concat(out, "\n")
)LUA";

// Walks both protocol versions from first credentials to protected requests, including a wrong
// verifier, a wrong consumer secret, a bad code and a plain 403.
TEST(LuaOAuth, FullFlowsAgainstALocalProvider) {
  test::TestHttpServer server;
  ASSERT_GT(server.port(), 0);
  test::ScriptHarness h;
  // The script builds its addresses from the global port, so it has to be defined before run().
  h.define(Record::make({{"port", server.port()}}));
  // The same address the script builds; it is needed here because the authorisation URL is part of
  // the transcript.
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  // Thirteen lines, one per step. "acctok/accsecret" takes the token from the return value and the
  // secret from c1.accessToken, and "at2/at2" takes both halves in the same way, which proves that
  // the client keeps what it returns.
  EXPECT_EQ(h.run(kFlows).toString(),
            "reqtok/reqsecret\n" + base +
                "/oauth1/authorize?oauth_token=reqtok\n"
                "acctok/accsecret\nalice\nalice\n"
                "Failed to get access token.\nFailed to get request token.\n"
                "at1/3600/rt1\n{\"v\":1}\nat2/at2\ntwo words\n"
                "Failed to get access token.\nHTTP status 403");
}

}  // namespace
}  // namespace brindle::oauth
