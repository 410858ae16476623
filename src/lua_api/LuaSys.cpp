/*
 * Builds the `Lib.Sys` table that a script instance sees: time, sleep, tracing, data classes,
 * files, compression, hashes, sockets and threads. Entries that don't depend on an instance come
 * from fixedEntries; getDeclaration takes a copy and adds those that do. The added functions hold
 * the instance and the manager weakly and lock them when called, so each has to cope with an
 * instance that is already gone.
 */
#include "lua_api/LuaSys.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/Bytes.h"
#include "core/ClassBuilder.h"
#include "core/Thread.h"
#include "core/Trace.h"
#include "host/InstanceRecord.h"
#include "host/LuaLib.h"
#include "host/LuaManager.h"
#include "lua_api/LuaSysNet.h"
#include "lua_api/ModuleEntries.h"
#include "lua_api/ScriptThread.h"
#include "stdlib/Base64.h"
#include "stdlib/BytesInput.h"
#include "stdlib/BytesOutput.h"
#include "stdlib/Compress.h"
#include "stdlib/Date.h"
#include "stdlib/DateTools.h"
#include "stdlib/EReg.h"
#include "stdlib/File.h"
#include "stdlib/FileSeek.h"
#include "stdlib/FileSystem.h"
#include "stdlib/Json.h"
#include "stdlib/List.h"
#include "stdlib/Md5.h"
#include "stdlib/Reader.h"
#include "stdlib/Sha1.h"
#include "stdlib/Sha224.h"
#include "stdlib/Sha256.h"
#include "stdlib/Uncompress.h"
#include "stdlib/Utf8.h"
#include "stdlib/Writer.h"
#include "stdlib/Xml.h"

namespace brindle::api {

namespace {

using hlua::InstanceRecord;

// Seconds since the epoch with their fraction, from the system clock. That clock can be set back
// or forward, so it suits time stamps; sleepFor measures its wait on the steady clock instead.
double stampSeconds() {
  using namespace std::chrono;
  return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

// Whether the instance's engine state has been blocked (or the instance is gone).
bool hasEnded(const std::weak_ptr<Record>& weakInstance) {
  auto instance = weakInstance.lock();
  if (!instance) return true;
  auto lua = InstanceRecord::lua(instance);
  // An instance without a Lua object counts as running; only an object whose handle is null counts
  // as ended.
  return lua && lua->handle().isNull();
}

// Blocks for `seconds`, in slices, so that an instance that is ended meanwhile (a script thread
// in a teardown) leaves its sleep within a slice.
void sleepFor(double seconds, const std::weak_ptr<Record>& weakInstance) {
  // The negated test also catches NaN, which would otherwise reach the duration conversion. Zero
  // and negative times return at once.
  if (!(seconds > 0)) return;
  using namespace std::chrono;
  // The cap keeps the conversion to clock ticks from overflowing: with nanosecond ticks, 1e9
  // seconds is 1e18, below the 64-bit limit of about 9.2e18. Even an infinite sleep thus becomes a
  // finite deadline.
  auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(std::min(seconds, 1e9)));
  for (;;) {
    auto now = steady_clock::now();
    // Tested before each slice, so an instance that has already ended doesn't sleep at all.
    if (now >= deadline || hasEnded(weakInstance)) return;
    // The last slice is cut to what remains: 50 ms is slept as about 20, 20 and 10. A longer slice
    // would wake less often but delay a teardown by as much.
    std::this_thread::sleep_for(std::min<steady_clock::duration>(deadline - now, milliseconds(20)));
  }
}

RecordPtr zipTable() {
  return Record::make({
      {"Compress", classEntry(zip::Compress::staticClassInfo())},
      {"Uncompress", classEntry(zip::Uncompress::staticClassInfo())},
      {"Reader", classEntry(zip::Reader::staticClassInfo(),
                            {{"readZip", fn([](io::InputPtr in) { return zip::Reader::readZip(in); })}})},
      {"Writer", classEntry(zip::Writer::staticClassInfo())},
  });
}

RecordPtr vmTable(const std::weak_ptr<hlua::LuaManager>& weakManager, const RecordPtr& instance) {
  // A web request's instance lives for one request: it gets no threads. One made ahead of its
  // request has no client yet, but is a web instance by its owner.
  if (!instance || !instance->get(InstanceRecord::WEB_CLIENT).isNull() ||
      same(instance->get(InstanceRecord::OWNER), Value(hlua::LuaManager::luaWebSessions)))
    return Record::make({{"Thread", Value()}});
  // A strong reference inside the function would form a cycle, since the instance's own Lua state
  // holds this table.
  std::weak_ptr<Record> weakInstance = instance;
  return Record::make({
      {"Thread", Record::make({
                     {"create", fn([weakManager, weakInstance](const Value& pathOrScript) {
                        // Either lock may give null if its owner ended before the call, so
                        // ScriptThread::create has to accept null pointers.
                        return ScriptThread::create(weakManager.lock(), weakInstance.lock(), pathOrScript);
                      })},
                     {"_", &Thread::staticClassInfo()},
                 })},
  });
}

RecordPtr ioTable() {
  // The reference can be kept because staticClassInfo returns a static object; the three seek
  // constants are added to the entry by hand.
  const ClassInfo& seek = io::FileSeek::staticClassInfo();
  return Record::make({
      {"Bytes", staticEntry(Bytes::staticClassInfo())},
      {"BytesInput", classEntry(io::BytesInput::staticClassInfo())},
      {"BytesOutput", classEntry(io::BytesOutput::staticClassInfo())},
      {"File", staticEntry(io::File::staticClassInfo())},
      {"FileSeek", staticEntry(seek, {{"SeekBegin", io::FileSeek::SeekBegin},
                                      {"SeekCur", io::FileSeek::SeekCur},
                                      {"SeekEnd", io::FileSeek::SeekEnd}})},
  });
}

}  // namespace

const ClassInfo& LuaSys::staticClassInfo() {
  // No members are registered by name: scripts reach this module only through the table that
  // getDeclaration builds.
  static const ClassInfo info = ClassBuilder<LuaSys>("LuaSys").build();
  return info;
}

namespace {

// The entries of `Lib.Sys` that are the same for every instance: built once, copied per instance.
RecordPtr fixedEntries() {
  // Nothing here may capture an instance or a manager, because the same functions are handed to
  // every instance; such entries belong in getDeclaration. getTime rounds down to whole
  // milliseconds, so a stamp of 2.0017 seconds gives 2001. `throw` raises the text of its value,
  // so a thrown table reaches the handler as a string and not as the table.
  return Record::make({
      {"version", BRINDLE_VERSION},
      {"same", fn([](const Value& a, const Value& b) { return same(a, b); })},
      {"getTime", fn([] { return static_cast<int64_t>(std::floor(stampSeconds() * 1000.0)); })},
      {"getStamp", fn([] { return stampSeconds(); })},
      {"throw", fn([](const Value& value) -> Value { throw Error(value.toString()); })},
      {"Utf8", classEntry(sys::Utf8::staticClassInfo())},
      {"List", classEntry(sys::List::staticClassInfo())},
      {"EReg", classEntry(sys::EReg::staticClassInfo())},
      {"Date", classEntry(sys::Date::staticClassInfo())},
      {"Json", staticEntry(sys::Json::staticClassInfo())},
      {"DateTools", staticEntry(sys::DateTools::staticClassInfo())},
      {"FileSystem", staticEntry(sys::FileSystem::staticClassInfo())},
      {"Zip", zipTable()},
      {"Xml", Record::make({{"_", &sys::Xml::staticClassInfo()},
                            {"XmlType", constants({{"Element", int64_t{sys::Xml::Element}},
                                                      {"PCData", int64_t{sys::Xml::PCData}},
                                                      {"CData", int64_t{sys::Xml::CData}},
                                                      {"Comment", int64_t{sys::Xml::Comment}},
                                                      {"DocType", int64_t{sys::Xml::DocType}},
                                                      {"ProcessingInstruction", int64_t{sys::Xml::ProcessingInstruction}},
                                                      {"Document", int64_t{sys::Xml::Document}}})}})},
      {"IO", ioTable()},
      {"Crypto", Record::make({{"Sha256", staticEntry(sys::Sha256::staticClassInfo())},
                               {"Sha224", staticEntry(sys::Sha224::staticClassInfo())},
                               {"Sha1", staticEntry(sys::Sha1::staticClassInfo())},
                               {"Md5", staticEntry(sys::Md5::staticClassInfo())},
                               {"Base64", staticEntry(sys::Base64::staticClassInfo())}})},
  });
}

}  // namespace

RecordPtr LuaSys::getDeclaration(const std::shared_ptr<hlua::LuaManager>& manager,
                                 const RecordPtr& instance) {
  // The record owns the Lua state that holds these functions: keep it weakly.
  std::weak_ptr<Record> weakInstance = instance;
  // Weak for the same reason as the instance: the manager's instances hold the functions that
  // capture it.
  std::weak_ptr<hlua::LuaManager> weakManager = manager;
  // The sets below change this instance's copy alone. They have to stay on the copy, as an entry
  // written to the common table would carry one instance's functions into the others.
  RecordPtr sys = sharedTable<fixedEntries>();
  // With a null `instance` the weak reference is empty, which hasEnded reads as ended, so sleep
  // returns immediately.
  sys->set("sleep", fn([weakInstance](double seconds) { sleepFor(seconds, weakInstance); }));
  sys->set("trace", fn([weakInstance](const Value& value) {
             std::string text = value.toString();
             auto rec = weakInstance.lock();
             // The log function is looked up on every call, so one that is set or replaced after
             // the table was built takes effect at once. Without a function there, or without an
             // instance, the text goes to the host's trace.
             if (auto log = rec ? rec->get(InstanceRecord::LOG_LUA).function() : nullptr) {
               const Value line[] = {Value(text)};
               log->call(line);
             } else {
               // The position names this source line, not the line of the script that called
               // trace.
               trace(text, PosInfos{"LuaSys", "trace", __LINE__});
             }
           }));
  sys->set("SSL", LuaSysNet::sslTable(instance));
  sys->set("Net", LuaSysNet::netTable(instance));
  // Whether threads are offered is decided now, from the record's present fields: the web client
  // and owner must be set before this table is built, as later changes don't alter it.
  sys->set("VM", vmTable(weakManager, instance));
  return sys;
}

}  // namespace brindle::api
