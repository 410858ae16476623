#pragma once

#include <cstdint>
#include <string>

struct lua_State;

namespace brindle::bench {

// The peers' side of a script benchmark: a plain Lua state with the standard libraries, in which
// `chunk` runs once and returns the function that each round calls. A round hands it a string
// (and a count) and takes back an integer; an error is kept for error() and the round gives -1.
class PlainLuaFunction {
 public:
  explicit PlainLuaFunction(const char* chunk);
  ~PlainLuaFunction();
  PlainLuaFunction(const PlainLuaFunction&) = delete;
  PlainLuaFunction& operator=(const PlainLuaFunction&) = delete;

  const std::string& error() const { return error_; }
  int64_t run(const std::string& text);
  int64_t run(const std::string& text, int64_t count);

 private:
  void push(const std::string& text);
  int64_t call(int arguments);

  lua_State* L_;
  int fn_;
  std::string error_;
};

}  // namespace brindle::bench
