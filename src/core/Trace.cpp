#include "core/Trace.h"

#include <cstdio>
#include <mutex>

namespace brindle {

namespace {

std::mutex& outputMutex() {
  static std::mutex m;
  return m;
}

TraceOutput& installed() {
  static TraceOutput output;
  return output;
}

}  // namespace

std::string formatTraceLine(const Value& value, const PosInfos& pos) {
  return std::string(pos.className ? pos.className : "") + "->" +
         (pos.methodName ? pos.methodName : "") + "[" + std::to_string(pos.lineNumber) + "] " +
         value.toString();
}

void writeStdoutLine(const std::string& line) {
  std::lock_guard lock(outputMutex());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void trace(const Value& value, const PosInfos& pos) {
  TraceOutput output;
  {
    std::lock_guard lock(outputMutex());
    output = installed();
  }
  if (output) {
    output(value, pos);
  } else {
    writeStdoutLine(formatTraceLine(value, pos));
  }
}

void setTraceOutput(TraceOutput output) {
  std::lock_guard lock(outputMutex());
  installed() = std::move(output);
}

}  // namespace brindle
