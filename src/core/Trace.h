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
// Queues one line for standard output without writing it yet, so that a thread that makes many
// (the web server's worker, one per request) writes them with one write: `flushStdoutLines`
// writes what is queued. A line written with `writeStdoutLine`, a queue grown past a few
// kilobytes and the process's normal exit write the queued lines first, so lines keep the order
// they were made in.
void queueStdoutLine(std::string_view line);
void flushStdoutLines();

}  // namespace brindle

// Traces from inside a method; `cls` is the class name as it prints ("hlua.LuaManager").
#define BRINDLE_TRACE(cls, value) ::brindle::trace((value), ::brindle::PosInfos{(cls), __func__, __LINE__})
