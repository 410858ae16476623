#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "host/ScriptHarness.h"

namespace test {

// A chunk and the value it must return, of the same kind (integers and floats apart).
struct ScriptCase {
  const char* what;
  const char* lua;
  Value expected;
};

inline void expectCases(ScriptHarness& h, std::initializer_list<ScriptCase> cases) {
  for (const ScriptCase& c : cases) {
    Value got = h.run(c.lua);
    EXPECT_TRUE(same(got, c.expected) && got.kind() == c.expected.kind())
        << c.what << ": got " << got.toString() << " (" << kindName(got.kind()) << ")\n"
        << h.lastLine();
  }
}

}  // namespace test
