/*
 * Pins down how dynamic values print, compare and convert to C++ types, and how a record orders
 * its fields. Conversions go through Conv<T>::from, which either yields a value of the asked type
 * or throws Error.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Array.h"
#include "core/Convert.h"
#include "core/Record.h"

namespace brindle {
namespace {

TEST(Value, StringForm) {
  struct Case {
    Value v;
    const char* text;
  };
  const Case cases[] = {
      {Value(), "null"},
      {true, "true"},
      {42, "42"},
      {-3.0, "-3"},
      {0.1, "0.1"},
      {1e100, "1e+100"},
      {std::nan(""), "NaN"},
      {-INFINITY, "-Infinity"},
      {"text", "text"},
      {Array::make({1, "a", Value()}), "[1,a,null]"},
      {Record::make({{"x", 1}, {"y", Record::make()}}), "{ x : 1, y : {} }"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.toString(), c.text);
}

TEST(Value, SameAndConversions) {
  auto rec = Record::make();
  struct Case {
    Value a, b;
    bool same;
  };
  // Numbers compare by value across integer and float, but null is not 0 and true is not 1.
  // Records compare by identity, so two empty records made separately differ.
  const Case cases[] = {
      {Value(), Value(), true},   {Value(), 0, false},     {1, 1.0, true},
      {1, 2, false},              {"a", "a", true},        {"a", "b", false},
      {rec, rec, true},           {rec, Record::make(), false}, {true, 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same(c.a, c.b), c.same) << c.a.toString() << " vs " << c.b.toString();
  }
  // Fractions are cut toward zero, so -3.9 gives -3 and not -4.
  EXPECT_EQ(Conv<int64_t>::from(Value(3.9)), 3);
  EXPECT_EQ(Conv<int64_t>::from(Value(-3.9)), -3);
  EXPECT_EQ(Conv<int64_t>::from(Value(" 12 ")), 12);
  EXPECT_EQ(Conv<double>::from(Value("0x10")), 16.0);
  // Numerals as Lua reads them: a leading zero is decimal, hexadecimal integers wrap.
  EXPECT_EQ(Conv<int64_t>::from(Value("010")), 10);
  EXPECT_EQ(Conv<int64_t>::from(Value("-0x10")), -16);
  // Sixteen hexadecimal f digits are 2^64 - 1, which wraps to -1 in 64 bits.
  EXPECT_EQ(Conv<int64_t>::from(Value("0xffffffffffffffff")), -1);
  EXPECT_EQ(Conv<int64_t>::from(Value("+7")), 7);
  EXPECT_EQ(Conv<double>::from(Value("0x1p4")), 16.0);
  EXPECT_THROW(Conv<double>::from(Value("0x")), Error);
  EXPECT_THROW(Conv<double>::from(Value("twelve")), Error);
  EXPECT_EQ(Conv<int>::from(Value()), 0);
  EXPECT_EQ(Conv<std::string>::from(Value(2.5)), "2.5");
  EXPECT_TRUE(Conv<RecordPtr>::from(Array::make()));  // an empty table is an empty record too
  // An array with elements is refused, since its items have no names.
  EXPECT_THROW(Conv<RecordPtr>::from(Array::make({1})), Error);
}

TEST(Record, KeepsInsertionOrderAndReplacesInPlace) {
  Record r{{"b", 1}, {"a", 2}};
  r.set("c", 3);
  // Setting an existing name changes the value but keeps its place, so "b" stays first with 4.
  r.set("b", 4);
  EXPECT_EQ(r.names(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(r.get("b").toInt(), 4);
  EXPECT_TRUE(r.get("missing").isNull());
  EXPECT_TRUE(r.remove("a"));
  // The second removal finds nothing and reports false.
  EXPECT_FALSE(r.remove("a"));
}

}  // namespace
}  // namespace brindle
