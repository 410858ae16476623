#pragma once

#include <cstdio>
#include <string>

namespace brindle::test {

struct ShellResult {
  int code;
  std::string output;
};

// Runs a command line through the shell; its standard output and error, and its exit code.
inline ShellResult shell(const std::string& command) {
  ShellResult r{-1, {}};
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
  int status = ::pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// The argument shellQuoted for the shell.
inline std::string shellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace brindle::test
