#pragma once

#include <functional>

#include "core/Value.h"

namespace brindle {

// Where a trace call comes from: the class as the system names it, the method and the line.
struct PosInfos {
  const char* className;
  const char* methodName;
  int lineNumber;
};

using TraceOutput = std::function<void(const Value&, const PosInfos&)>;

// Writes one trace line through the installed output. The default output writes
// "Class->method[line] message" to standard output.
void trace(const Value& value, const PosInfos& pos);
// Replaces the process-wide trace output; an empty function restores the default.
void setTraceOutput(TraceOutput output);
// The line that the default output writes (without the line break).
std::string formatTraceLine(const Value& value, const PosInfos& pos);
// Writes one line to standard output and flushes it; lines from several threads never mix.
void writeStdoutLine(const std::string& line);

}  // namespace brindle

// Traces from inside a method; `cls` is the class name as it prints ("hlua.LuaManager").
#define BRINDLE_TRACE(cls, value) ::brindle::trace((value), ::brindle::PosInfos{(cls), __func__, __LINE__})
