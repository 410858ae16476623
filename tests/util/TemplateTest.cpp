/*
 * Tests the template engine from template text to rendered output. Constructing a `Template`
 * parses the text and throws on syntax errors; `execute` then renders it against a context record
 * and an optional record of macros, where unknown or failing macros first show up. Most tests walk
 * a table of cases, with `SCOPED_TRACE` naming the text at fault, and share the fixtures
 * `context()` and `macros()`. Expected messages are compared in full, so they are part of the
 * behaviour held fixed here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "core/Array.h"
#include "core/Bytes.h"
#include "core/Error.h"
#include "core/Function.h"
#include "core/Record.h"
#include "util/Template.h"

namespace brindle {
namespace {

// The values cover both sides of the truth tests: `zero`, `empty`, `nul` and `none` count as
// false, a filled array or record as true. The item sizes 1 and 20 lie on either side of the 10
// that the templates compare with. Changing a value here changes expected outputs in several
// tests.
Value context() {
  return Record::make({
      {"name", "World"},
      {"n", 3},
      {"x", 2.5},
      {"zero", 0},
      {"empty", ""},
      {"t", true},
      {"f", false},
      {"nul", Value()},
      {"user", Record::make({{"name", "Ann"}, {"address", Record::make({{"city", "Oslo"}})}})},
      {"items", Array::make({Record::make({{"name", "a"}, {"size", 1}}),
                             Record::make({{"name", "b"}, {"size", 20}})})},
      {"words", Array::make({"x", "y", "z"})},
      {"rec", Record::make({{"p", 1}, {"q", "two"}})},
      {"nested", Array::make({Array::make({1, 2}), Array::make({3})})},
      {"none", Array::make()},
      {"blobs", Array::make({Bytes::ofString("ab"), Bytes::ofString("abc")})},
  });
}

// A macro receives a resolver function as `a[0]`, which looks names up in the calling context; the
// arguments written in the template start at `a[1]`.
Value macros() {
  auto upper = makeFunction([](Args a) -> Value {
    std::string s = a.size() > 1 ? a[1].toString() : "";
    // The parameter is `unsigned char` because `toupper` is undefined for negative values, which a
    // plain `char` can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
  });
  auto add = makeFunction([](Args a) -> Value { return a[1].toInt() + a[2].toInt(); });
  // The resolver is left out of the count, so `$$count()` gives 0, while `$$count(a,)` gives 2
  // because the part after the comma is an empty argument.
  auto count = makeFunction([](Args a) -> Value { return static_cast<int64_t>(a.size()) - 1; });
  // Hands its own arguments to the resolver, so `$$who(name)` inside a foreach gives the current
  // item's name, and `$$who(n)` there still finds the outer 3.
  auto who = makeFunction([](Args a) -> Value { return a[0].function()->call(a.subspan(1)); });
  // A null result from a macro renders as nothing, unlike a null value in a tag, which renders as
  // "null".
  auto nothing = makeFunction([](Args) -> Value { return {}; });
  return Record::make({{"upper", upper},
                       {"add", add},
                       {"count", count},
                       {"who", who},
                       {"nothing", nothing},
                       {"notAFunction", 1}});
}

TEST(Template, RendersTagsOperatorsAndBlocks) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Several rows tell close readings apart. `t || t && f` is true only if `&&` binds tighter; left
  // to right it would be false. `"n=" + n + 1` joins from the left into "n=31", but `n + 1 + "!"`
  // adds first and gives "4!". `"2" < "10"` is false because two strings compare as text. Adding 1
  // to the largest 64-bit integer must not wrap. In `$$count(f(x, y), z)` the inner parentheses
  // shield their comma, so the count is 2.
  const Case cases[] = {
      // Plain text, and what is not a tag, stays as it is.
      {"plain  text\n\t end", "plain  text\n\t end"},
      {"10:30 a :: b, c:: , ::", "10:30 a :: b, c:: , ::"},
      {":::name::", ":World"},
      {"  ::if t::\n  line\n::end::\n", "  \n  line\n\n"},
      // Names, paths, literals.
      {"::name:: :: name ::", "World World"},
      {"::missing::|::user.nothing.deeper::|::nul::", "null|null|null"},
      {"::user.name:: of ::user.address.city::", "Ann of Oslo"},
      {"::(user).address.city::", "Oslo"},
      {"::12:: ::007:: ::1.5:: ::2.0:: ::x:: ::99999999999999999999::", "12 7 1.5 2 2.5 1e+20"},
      {"::\"a b  c\":: ::true:: ::false:: ::null::", "a b  c true false null"},
      {"::__current__.name::", "World"},
      // Arithmetic and concatenation.
      {"::1 + 2 * 3:: ::(1 + 2) * 3:: ::10 - 4 - 3:: ::2 * 3 / 4::", "7 9 3 1.5"},
      {"::7 / 2:: ::6 / 3:: ::1 / 0:: ::n * x:: ::-n + 1:: ::-(n + 1):: ::- -n::",
       "3.5 2 Infinity 7.5 -2 -4 3"},
      {"::9223372036854775807 + 1::", "9223372036854775808"},
      {"::name + n:: ::\"n=\" + n + 1:: ::n + 1 + \"!\":: ::missing + \"x\"::",
       "World3 n=31 4! nullx"},
      {"::\"4\" * 2:: ::t + 1:: ::nul + 1::", "8 2 1"},
      // Comparisons.
      {"::n == 3:: ::n == 3.0:: ::n != 3:: ::name == \"World\":: ::name == \"world\"::",
       "true true false true false"},
      {"::2 < 10:: ::\"2\" < \"10\":: ::\"abc\" < \"abd\":: ::\"b\" > \"abc\"::",
       "true false true true"},
      {"::n <= 3:: ::n >= 4:: ::x > n:: ::x < n::", "true false false true"},
      // Truthiness and logic, with precedence that a left-to-right reading would break.
      {"::t && f:: ::t || f:: ::!f:: ::!words::", "false true true false"},
      {"::!empty && !zero && !nul && !none && !missing::", "true"},
      {"::t || t && f:: ::!t || t:: ::1 < 2 == true:: ::1 + 2 == 3 && 2 * 2 > 3::",
       "true true true true"},
      // if, elseif, else.
      {"::if t::yes::end::|::if nul::yes::else::no::end::|::if (n > 2)::big::end::", "yes|no|big"},
      {"::if n == 1::one::elseif n == 2::two::elseif n == 3::three::else::many::end::", "three"},
      {"::if f::a::elseif nul::b::else::c::end::|::if f::a::elseif zero::b::end::|", "c||"},
      {"::if empty::a::elseif rec::b::end::", "b"},
      // foreach.
      {"::foreach words::[::__current__::]::end::", "[x][y][z]"},
      {"::foreach items::::name::=::size::,::n::;::end::", "a=1,3;b=20,3;"},
      {"::foreach rec::::__current__::;::end::", "1;two;"},
      {"::foreach nul::x::end::|::foreach name::x::end::|::foreach none::x::end::", "||"},
      {"::foreach nested::(::foreach __current__::::__current__ * 10::::end::)::end::",
       "(1020)(30)"},
      {"::foreach blobs::::length::,::end::", "2,3,"},
      {"::if t::::foreach items::::if size > 10::::name:: big::else::::name:: small::end::;"
       "::end::::end::",
       "a small;b big;"},
      // Macros.
      {"$$upper(hello) $$upper(::name::) $$upper(a ::name:: b)", "HELLO WORLD A WORLD B"},
      {"$$add(::n::, 4) $$add(::(1 + 2)::, ::n * 2::)$", "7 9$"},
      {"$$upper(f(x, y)) $$count(f(x, y), z) $$count() $$count(a,) $$count(::(1)::, b)",
       "F(X, Y) 2 0 2 2"},
      {"$$who(user.name) ::foreach items::$$who(name)$$who(n)::end::", "Ann a3b3"},
      {"$$upper($$who(name)) [$$nothing()]", "WORLD []"},
      {"$$ name( $$5(x) $x( $$name", "$$ name( $$5(x) $x( $$name"},
  };
  // The same two records serve the whole table, so a render that changed them would disturb later
  // rows.
  Value ctx = context(), m = macros();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      EXPECT_EQ(Template(c.text).execute(ctx, m), c.expected);
    } catch (const Error& e) {
      // Catching per row lets the remaining rows run; an escaping exception would end the test at
      // the first one.
      ADD_FAILURE() << e.message();
    }
  }
}

TEST(Template, ErrorTexts) {
  std::string deepIf, deepParens = "::", deepChain = "::1", deepNot = "::", deepMacro = "x";
  // The `<=` gives `kMaxDepth + 1` rounds, one level past the limit. After two rounds `deepIf` is
  // `::if t::::if t::::end::::end::`, `deepParens` is `::((` and `deepMacro` is `$$m($$m(x))`.
  for (int i = 0; i <= Template::kMaxDepth; ++i) {
    deepIf = "::if t::" + deepIf + "::end::";
    deepParens += "(";
    deepChain += "+1";
    deepNot += "!";
    deepMacro = "$$m(" + deepMacro + ")";
  }
  // The closing parentheses match the opened ones in number, so depth is the only thing wrong with
  // the text.
  deepParens += "1" + std::string(Template::kMaxDepth + 1, ')') + "::";
  deepChain += "::";
  deepNot += "t::";
  const std::string tooDeep = "Template nesting deeper than 100 levels";

  struct Case {
    std::string text;
    std::string message;
  };
  // An unclosed block is named by its latest part: once `else` has been seen, the message says
  // 'else' and no longer 'if'. An `end` closes the innermost block, so with a foreach inside an
  // if, a single `end` leaves the 'if' open. A long `1+1+1` chain counts as nesting too, although
  // it has no parentheses.
  const Case cases[] = {
      {"::if t::x", "Unclosed 'if'"},
      {"::if t::x::elseif f::y", "Unclosed 'if'"},
      {"::if t::::foreach items::x::end::", "Unclosed 'if'"},
      {"::if t::x::else::y", "Unclosed 'else'"},
      {"::foreach items::x", "Unclosed 'foreach'"},
      {"x::end::", "Unexpected 'end'"},
      {"::if t::a::end::::end::", "Unexpected 'end'"},
      {":: else ::", "Unexpected 'else'"},
      {"::elseif t::", "Unexpected 'elseif t'"},
      {"::if t::a::else::b::else::c::end::", "Unexpected 'else'"},
      {"::if t::a::else::b::elseif f::c::end::", "Unexpected 'elseif f'"},
      {"::foreach items::a::else::b::end::", "Unexpected 'else'"},
      {"::foreach items::a::elseif t::b::end::", "Unexpected 'elseif t'"},
      {"::if::", "Unexpected 'if'"},
      {"::end x::", "Unexpected 'end x'"},
      {"::1 +::", "Unexpected '1 +'"},
      {"::(1::", "Unexpected '(1'"},
      {"::a = b::", "Unexpected 'a = b'"},
      {"::\"abc::", "Unexpected '\"abc'"},
      {"::a.::", "Unexpected 'a.'"},
      {"::1x::", "Unexpected '1x'"},
      {"::if t::::1 2::::end::", "Unexpected '1 2'"},
      {"$$m(a, b", "Unclosed macro parenthesis"},
      {"$$m((a)", "Unclosed macro parenthesis"},
      {"$$m(::x::", "Unclosed macro parenthesis"},
      {"$$m($$n(a)", "Unclosed macro parenthesis"},
      {"$$m(::if t::)", "Unclosed 'if'"},
      {"$$m(::end::)", "Unexpected 'end'"},
      {deepIf, tooDeep},
      {deepParens, tooDeep},
      {deepChain, tooDeep},
      {deepNot, tooDeep},
      {deepMacro, tooDeep},
  };
  for (const Case& c : cases) {
    // The generated texts run to many hundreds of characters, so the trace shows only their start.
    SCOPED_TRACE(c.text.substr(0, 60));
    try {
      // Nothing is executed, so the error has to come from parsing alone.
      Template t(c.text);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(Template, MacroErrorsAtExecution) {
  struct Case {
    const char* text;
    Value macros;
    const char* message;
  };
  // An error thrown inside a macro must pass through `execute` with its message unchanged.
  auto failing =
      Record::make({{"boom", makeFunction([](Args) -> Value { throw Error("macro failed"); })}});
  const Case cases[] = {
      {"$$nope()", Value(), "Unknown macro 'nope'"},
      {"$$nope(1)", macros(), "Unknown macro 'nope'"},
      {"$$notAFunction()", macros(), "Macro 'notAFunction' is not a function"},
      {"a $$boom() b", failing, "macro failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Parsing stays outside the `try`: these texts are valid, and a parse error must not be taken
    // for the expected execution error.
    Template t(c.text);
    try {
      t.execute(context(), c.macros);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(Template, LimitsHoldAtTheirEdgeAndLargeTemplatesRender) {
  std::string deep;
  // With `<` the nesting is exactly `kMaxDepth`, the deepest that is accepted; `ErrorTexts` covers
  // one level more.
  for (int i = 0; i < Template::kMaxDepth; ++i) deep = "::if t::" + deep + "::end::";
  // The innermost block is empty, so only the "!" after the blocks is rendered.
  EXPECT_EQ(Template(deep + "!").execute(context()), "!");
  EXPECT_EQ(Template("::" + std::string(Template::kMaxDepth, '(') + "1" +
                     std::string(Template::kMaxDepth, ')') + "::")
                .execute(context()),
            "1");

  std::string big;
  // Tags side by side do not add to the depth. Each one renders as "3,", two characters, which
  // makes 200000 in total.
  for (int i = 0; i < 100000; ++i) big += "::n::,";
  EXPECT_EQ(Template(big).execute(context()).size(), 200000u);
}

TEST(Template, ResolverOutlivesTheCallAndSeesTheCallingContext) {
  FunctionPtr kept;
  auto keep = Record::make({{"keep", makeFunction([&](Args a) -> Value {
                               kept = a[0].function();
                               return {};
                             })}});
  // Only the item of size 20 passes the condition, so the macro runs once, with "b" as the current
  // item.
  Template t("::foreach items::::if size > 10::$$keep()::end::::end::");
  // The context is a temporary that is gone after this statement, so the kept resolver must itself
  // hold on to what it reads.
  t.execute(context(), keep);
  ASSERT_TRUE(kept);
  // The loop item comes first: `name` gives "b" and not the outer "World". A path the item lacks
  // is found in the outer record, and an unknown name gives null instead of throwing.
  EXPECT_EQ((*kept)("name").toString(), "b");
  EXPECT_EQ((*kept)("user.address.city").toString(), "Oslo");
  EXPECT_TRUE((*kept)("missing").isNull());
}

TEST(Template, ReachableByNameAsAHostClass) {
  const ClassInfo& info = Template::staticClassInfo();
  EXPECT_EQ(info.name(), "brindle.util.Template");
  // Construction through the class info goes by argument values at run time, and a syntax error
  // still surfaces as an `Error`, as the last check shows.
  Value t = info.construct(std::vector<Value>{Value("Hi ::user.name::")});
  const Value args[] = {context()};
  EXPECT_EQ(callMember(t, "execute", args).toString(), "Hi Ann");
  EXPECT_THROW(info.construct(std::vector<Value>{Value("::if t::")}), Error);
}

}  // namespace
}  // namespace brindle
