/*
 * Checks JSON, regular expressions, XML, dates, digests and UTF-8 text as scripts see them. Each
 * test runs a table of Lua snippets in one ScriptHarness and compares the returned value, with
 * errors caught by pcall and returned as text. Snippets pass through two or three layers of
 * escaping, C++, then Lua, then JSON or a pattern, so a backslash meant for the last layer is
 * doubled at each earlier one. The XML test also forces garbage collection to check object
 * lifetimes, and the date test fixes the time zone for the whole process while it runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "host/ScriptCases.h"

namespace test {
namespace {

TEST(LuaSysText, JsonCrossesAsPlainLuaTables) {
  ScriptHarness h;
  // The number kind follows the spelling, so 3 parses as an integer and 3.0 as a float. A number
  // as second argument to stringify is taken as the indent; an indent string goes third, after the
  // replacer. The escape for é comes back as its two UTF-8 bytes, not as an escape. In the
  // malformed text offset 9 is the closing brace, where the e of true was expected. Of the 100000
  // brackets, those at offsets 0 to 199 are accepted and the one at 200 is refused.
  expectCases(h, {
      {"integers stay integers",
       "local t = Lib.Sys.Json._.parse('{\"n\": 3, \"f\": 3.0, \"a\": [1, 2, {\"b\": true}]}') "
       "return math.type(t.n) .. ' ' .. math.type(t.f) .. ' ' .. #t.a .. ' ' .. tostring(t.a[3].b)",
       "integer float 3 true"},
      {"a plain table, not a host object", "return type(Lib.Sys.Json._.parse('[1]'))", "table"},
      {"scalars", "return Lib.Sys.Json._.parse('\"x\"') .. Lib.Sys.Json._.parse('7')", "x7"},
      {"stringify a table", "return Lib.Sys.Json._.stringify({1, 2.5, 'x', true})", "[1,2.5,\"x\",true]"},
      {"stringify a record", "return Lib.Sys.Json._.stringify({a = {b = 1}})", "{\"a\":{\"b\":1}}"},
      {"indent as a number", "return Lib.Sys.Json._.stringify({1}, 2)", "[\n  1\n]"},
      {"indent after a nil replacer", "return Lib.Sys.Json._.stringify({1}, nil, '\\t')", "[\n\t1\n]"},
      {"round trip",
       "local J = Lib.Sys.Json._ local s = '{\"k\":[1,2,{\"z\":\"\\\\u00e9\"}]}' "
       "return J.stringify(J.parse(s))",
       "{\"k\":[1,2,{\"z\":\"\xC3\xA9\"}]}"},
      {"malformed text is a catchable error",
       "local ok, e = pcall(Lib.Sys.Json._.parse, '{\"a\": tru}') return tostring(ok) .. ' ' .. e",
       "false Invalid JSON at offset 9: Invalid value."},
      {"deep nesting refused",
       "local ok, e = pcall(Lib.Sys.Json._.parse, string.rep('[', 100000)) return e",
       "Invalid JSON at offset 200: nesting deeper than 200 levels"},
      {"a function has no JSON form",
       "local ok, e = pcall(Lib.Sys.Json._.stringify, print) return e",
       "Cannot write JSON: a function has no JSON form"},
  });
}

// A script's table is written as it stands on the calling thread's stack, with the limits of
// any table crossing to the host.
TEST(LuaSysText, JsonStringifyWalksTheScriptsTable) {
  ScriptHarness h;
  // A function in a record can be dropped with its key, but dropping one from an array would shift
  // the later elements, so that is an error. A record whose entries all drop out is still {},
  // while a table with no keys is []. Cycle detection concerns tables still being written, not all
  // those seen: s appears three times in a valid result, and only a table inside itself fails. A
  // table with key 2 but no key 1 is written as an object.
  expectCases(h, {
      {"functions in a record are left out with their keys",
       "local J = Lib.Sys.Json._ return J.stringify({f = print, g = function() end, h = Lib.Sys.Json._.parse})", "{}"},
      {"but not in an array", "local J = Lib.Sys.Json._ local ok, e = pcall(J.stringify, {1, print}) return e",
       "Cannot write JSON: a function has no JSON form"},
      {"a host object has none either", "local J = Lib.Sys.Json._ local ok, e = pcall(J.stringify, {d = Lib.Sys.List.new()}) return e",
       "Cannot write JSON: an object has no JSON form"},
      {"numeric keys of a sparse table", "local J = Lib.Sys.Json._ return J.stringify({[2] = 'b'})", "{\"2\":\"b\"}"},
      {"keys that are neither strings nor numbers are left out",
       "local J = Lib.Sys.Json._ return J.stringify({[true] = 1, [{}] = 2, [print] = 3, k = 4})", "{\"k\":4}"},
      {"a table that holds itself", "local J = Lib.Sys.Json._ local t = {a = {}} t.a.t = t local ok, e = pcall(J.stringify, t) return e",
       "Table cycle cannot cross to the host"},
      {"a table met twice is written twice",
       "local J = Lib.Sys.Json._ local s = {1} return J.stringify({s, {s}, s})", "[[1],[[1]],[1]]"},
      {"nesting past the limit",
       "local J = Lib.Sys.Json._ local t = {} for i = 1, 300 do t = {t} end local ok, e = pcall(J.stringify, t) return e",
       "Table nesting too deep to cross to the host"},
      {"NaN and infinities as null", "local J = Lib.Sys.Json._ return J.stringify({0/0, math.huge, -math.huge, 1.5})",
       "[null,null,null,1.5]"},
      {"integers and floats keep their kind", "local J = Lib.Sys.Json._ return J.stringify({3, 3.0, -0.5, math.mininteger})",
       "[3,3.0,-0.5,-9223372036854775808]"},
      {"escapes", "local J = Lib.Sys.Json._ return J.stringify({'q\"\\\\\\n\\1 a long run of plain text past sixteen bytes'})",
       "[\"q\\\"\\\\\\n\\u0001 a long run of plain text past sixteen bytes\"]"},
      {"a string that is not UTF-8", "local J = Lib.Sys.Json._ local ok, e = pcall(J.stringify, {'abcdefghij\\xC3\\x28'}) return e",
       "Cannot write JSON: a string is not valid UTF-8"},
      {"a key that is not UTF-8", "local J = Lib.Sys.Json._ local ok, e = pcall(J.stringify, {['\\xff'] = 1}) return e",
       "Cannot write JSON: a key is not valid UTF-8"},
      {"inside a coroutine",
       "local J = Lib.Sys.Json._ return coroutine.wrap(function() local t = {a = {1, 2}} coroutine.yield(J.stringify(t)) end)()",
       "{\"a\":[1,2]}"},
      {"with a replacer, from host values",
       "local J = Lib.Sys.Json._ return J.stringify({a = {1, 'x'}}, function(k, v) if k == 0 then return v + 1 end return v end)",
       "{\"a\":[2,\"x\"]}"},
      {"the table a parse gave, with an indent",
       "local J = Lib.Sys.Json._ return J.stringify(J.parse('{\"a\":[1,{\"b\":true}]}'), 1)",
       "{\n \"a\": [\n  1,\n  {\n   \"b\": true\n  }\n ]\n}"},
      {"an empty table is an empty array", "local J = Lib.Sys.Json._ return J.stringify({})", "[]"},
  });
}

TEST(LuaSysText, RegularExpressionsFromScripts) {
  ScriptHarness h;
  // For 'tel 12-34 x' the match starts at 4 and is 5 long, leaving 'tel ' on the left and ' x' on
  // the right. matchSub starts searching at 1 yet reports its position in the whole string, hence
  // 2. Two é are four bytes, so ^.{2}$ matches them under u as characters. In the bad pattern,
  // offset 1 is the end of the text, where the parenthesis is still open.
  expectCases(h, {
      {"captures",
       "local r = Lib.Sys.EReg.new('(\\\\d+)-(\\\\d+)', '') "
       "return tostring(r:match('tel 12-34 x')) .. r:matched(1) .. r:matched(2) .. '|' .. r:matchedLeft() "
       ".. '|' .. r:matchedRight() .. '|' .. r:matchedPos().pos .. ',' .. r:matchedPos().len",
       "true1234|tel | x|4,5"},
      {"replace with g and $1",
       "return Lib.Sys.EReg.new('(\\\\w+)@', 'g'):replace('a@ b@', '<$1>')", "<a> <b>"},
      {"split", "return table.concat(Lib.Sys.EReg.new('\\\\s*,\\\\s*', 'g'):split('a , b,c'), '|')", "a|b|c"},
      {"matchSub", "local r = Lib.Sys.EReg.new('a', '') r:matchSub('aXa', 1) return r:matchedPos().pos", 2},
      {"u counts characters", "return Lib.Sys.EReg.new('^.{2}$', 'u'):match('\xC3\xA9\xC3\xA9')", true},
      {"map", "return Lib.Sys.EReg.new('\\\\d', 'g'):map('a1b2', function(r) return '[' .. r:matched(0) .. ']' end)",
       "a[1]b[2]"},
      {"bad pattern",
       "local ok, e = pcall(Lib.Sys.EReg.new, '(', '') return e",
       "Invalid regular expression /(/ at offset 1: missing closing parenthesis"},
  });
}

// Nodes are held through their document's store: a node stays usable after its document, its
// parent or its place in the tree is gone, and what a script does with the debug library or
// with finalizers cannot leave it pointing at freed nodes.
TEST(LuaSysText, XmlNodesOutliveTheirDocumentAndParent) {
  // Collections are forced twice because Lua runs an object's finalizer in one cycle and frees its
  // memory in a later one; after a single pass a dangling node could still look intact.
  ScriptHarness h;
  // In the first case b is the a element, and "vtr6" is its attribute, its nested text, the
  // parent's name and the node type of the document above. In the move, y goes from d1 to d2 and
  // then takes in e, so e must keep the second tree alive once d2 and p are dropped. The debug
  // case overwrites a user value of the node, which must still find its tree. The finalizer case
  // uses do blocks to end the scope of its locals, and sorts the results so that the order of
  // finalizers does not affect the string.
  expectCases(h, {
      {"a node outlives its document",
       "local X = Lib.Sys.Xml._ local b = X.parse('<r><a k=\"v\"><b>t</b></a></r>'):firstElement():firstElement() "
       "collectgarbage() collectgarbage() "
       "return b:get('k') .. b:firstElement():firstChild().nodeValue .. b.parent.nodeName .. b.parent.parent.nodeType",
       "vtr6"},
      {"a removed node stays whole",
       "local X = Lib.Sys.Xml._ local d = X.parse('<r><a><b/></a><c/></r>') local r = d:firstElement() "
       "local a = r:firstElement() assert(r:removeChild(a)) r = nil d = nil collectgarbage() collectgarbage() "
       "return tostring(a.parent) .. ' ' .. a:toString()",
       "nil <a><b/></a>"},
      {"nodes moved between documents",
       "local X = Lib.Sys.Xml._ local d1 = X.parse('<x><y/></x>') local d2 = X.parse('<p/>') "
       "local y = d1:firstElement():firstElement() local p = d2:firstElement() p:addChild(y) "
       "local e = X.createElement('e') y:addChild(e) d1 = nil collectgarbage() "
       "local s = d2:toString() d2 = nil p = nil collectgarbage() collectgarbage() "
       "return s .. ' ' .. e.parent.parent:toString() .. ' ' .. tostring(Lib.Sys.same(y:firstElement(), e))",
       "<p><y><e/></y></p> <p><y><e/></y></p> true"},
      {"the same node is the same value",
       "local X = Lib.Sys.Xml._ local d = X.parse('<r><a/></r>') local a = d:firstElement():firstElement() "
       "return tostring(a == d:firstElement():elements()[1]) .. tostring(a.parent == d:firstElement())",
       "truetrue"},
      {"the owner cannot be replaced through the debug library",
       "local X = Lib.Sys.Xml._ local a = X.parse('<r><a/></r>'):firstElement() "
       "local r = debug.setuservalue(a, nil, 2) debug.setuservalue(a, print, 1) collectgarbage() collectgarbage() "
       "return tostring(r) .. ' ' .. a:firstElement().nodeName .. ' ' .. a:toString()",
       "nil a <r><a/></r>"},
      // Finalizers run in the reverse order of their objects' marking: a holder marked before
      // the document's store runs after the store's box was finalized, one marked after it
      // runs before.
      {"finalizers that reach a node of a collected document",
       "local X = Lib.Sys.Xml._ local seen = {} "
       "local function holder() return setmetatable({}, {__gc = function(h) "
       "local ok, v = pcall(function() return h.n:toString() end) "
       "seen[#seen + 1] = ok and v or (v:find('object has been disposed', 1, true) and 'disposed' or v) end}) end "
       "do local early = holder() early.n = X.parse('<r><a/></r>'):firstElement() end "
       "do local n = X.parse('<s/>'):firstElement() local late = holder() late.n = n end "
       "collectgarbage() collectgarbage() collectgarbage() table.sort(seen) return table.concat(seen, ' ')",
       "<s/> disposed"},
  });
}

// Dates are built and printed in local time, so the test fixes the zone first. The remaining cases
// do not depend on it.
TEST(LuaSysText, DatesXmlDigestsAndText) {
  // A POSIX rule rather than a zone name: it needs no time zone database.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  // The C library has to be told to read TZ again; changing the variable alone need not affect
  // conversions such as localtime.
  tzset();
  ScriptHarness h;
  expectCases(h, {
      {"date fields", "local d = Lib.Sys.Date.new(2024, 1, 29, 8, 30, 0) return d:getMonth() .. ' ' .. d:toString()",
       "1 2024-02-29 08:30:00"},
      {"fromString and format",
       "local D = Lib.Sys.Date._ return Lib.Sys.DateTools._.format(D.fromString('2024-12-24 18:00:00'), '%A %d %B %H:%M')",
       "Tuesday 24 December 18:00"},
      {"delta and month days",
       "local T = Lib.Sys.DateTools._ local d = T.delta(Lib.Sys.Date.new(2024, 0, 31, 0, 0, 0), T.days(29)) "
       "return d:toString() .. ' ' .. T.getMonthDays(d)",
       "2024-02-29 00:00:00 29"},
      {"no date", "local ok, e = pcall(Lib.Sys.Date._.fromString, 'soon') return e", "Invalid date: \"soon\""},
      {"XmlType", "return Lib.Sys.Xml.XmlType.Document", 6},
      {"xml walk",
       "local X = Lib.Sys.Xml._ local doc = X.parse('<r><a x=\"1\"/><b><a x=\"2\"/></b></r>') local xs = {} "
       "local function walk(e) for _, c in ipairs(e:elements()) do "
       "if c.nodeName == 'a' then xs[#xs + 1] = c:get('x') end walk(c) end end "
       "walk(doc) return table.concat(xs, ',') .. ' ' .. tostring(doc:firstElement().parent == doc)",
       "1,2 true"},
      {"xml build",
       "local X = Lib.Sys.Xml._ local e = X.createElement('p') e:set('k', 'v') e:addChild(X.createPCData('a&b')) "
       "return e:toString()",
       "<p k=\"v\">a&amp;b</p>"},
      {"bad xml", "local ok, e = pcall(Lib.Sys.Xml._.parse, '<a>\\n</b>') return e",
       "Invalid XML at line 2, column 3: Start-end tags mismatch"},
      {"sha256", "return Lib.Sys.Crypto.Sha256._.encode('abc')",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"md5 bytes", "return Lib.Sys.Crypto.Md5._.make('a').length", 16},
      {"base64", "local B = Lib.Sys.Crypto.Base64._ return B.encode('foob') .. B.decode('Zm9vYmFy'):toString()",
       "Zm9vYg==foobar"},
      {"utf8", "local U = Lib.Sys.Utf8 local b = U.new(0) b:addChar(233) "
               "return U._.length(b:toString() .. 'x') .. U._.sub('h\xC3\xA9llo', 1, 2)",
       "2\xC3\xA9l"},
      {"bad utf8", "local ok, e = pcall(Lib.Sys.Utf8._.length, 'a\\255') return e",
       "Invalid UTF-8 sequence at offset 1"},
      {"list", "local l = Lib.Sys.List.new() l:add(1) l:add(2) l:push(0) return l.length .. l:join(',')", "30,1,2"},
  });
  // The environment belongs to the process, so the rule is taken out again to keep it from tests
  // that run later.
  unsetenv("TZ");
  // Makes the C library drop the zone rule it has already loaded.
  tzset();
}

}  // namespace
}  // namespace test
