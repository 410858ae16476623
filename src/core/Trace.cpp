/*
 * Sends traced values to an installed callback or, without one, to standard output as formatted
 * lines. Direct and queued lines share one mutex, and a direct write empties the queue first,
 * which keeps them in order.
 */
#include "core/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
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

// Lines queued and not yet written; under outputMutex.
static std::string& queuedLines() {
  static std::string lines;
  return lines;
}

constexpr size_t kQueuedLimit = 16 * 1024;

// Under outputMutex.
static void writeQueuedLocked() {
  std::string& lines = queuedLines();
  if (lines.empty()) return;
  // Hands the text to stdio only; callers flush when it has to leave the process.
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  lines.clear();
}

void writeStdoutLine(const std::string& line) {
  std::lock_guard lock(outputMutex());
  writeQueuedLocked();
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void queueStdoutLine(std::string_view line) {
  // The queue and its lock are made first, so that they are still there when the exit writes them.
  static const bool atExit = [] {
    queuedLines();
    outputMutex();
    // Exit handlers and the destructors of statics run in reverse order of registration and
    // construction, so this handler runs before the two statics above are destroyed.
    return std::atexit(flushStdoutLines) == 0;
  }();
  static_cast<void>(atExit);
  std::lock_guard lock(outputMutex());
  std::string& lines = queuedLines();
  lines.append(line);
  lines.push_back('\n');
  if (lines.size() >= kQueuedLimit) {
    writeQueuedLocked();
    std::fflush(stdout);
  }
}

void flushStdoutLines() {
  std::lock_guard lock(outputMutex());
  if (queuedLines().empty()) return;
  writeQueuedLocked();
  std::fflush(stdout);
}

void trace(const Value& value, const PosInfos& pos) {
  TraceOutput output;
  {
    std::lock_guard lock(outputMutex());
    // The callback is copied under the lock and called outside it. The mutex is not recursive, so
    // a callback that writes a line or replaces the output would otherwise deadlock.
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
