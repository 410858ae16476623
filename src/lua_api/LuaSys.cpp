#include "lua_api/LuaSys.h"

#include "core/ClassBuilder.h"
#include "core/Trace.h"
#include "host/InstanceRecord.h"
#include "host/LuaManager.h"
#include "lua_api/ModuleEntries.h"
#include "stdlib/Base64.h"
#include "stdlib/Date.h"
#include "stdlib/DateTools.h"
#include "stdlib/EReg.h"
#include "stdlib/Json.h"
#include "stdlib/List.h"
#include "stdlib/Md5.h"
#include "stdlib/Sha1.h"
#include "stdlib/Sha224.h"
#include "stdlib/Sha256.h"
#include "stdlib/Utf8.h"
#include "stdlib/Xml.h"

namespace brindle::api {

const ClassInfo& LuaSys::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaSys>("LuaSys").build();
  return info;
}

RecordPtr LuaSys::getDeclaration(const std::shared_ptr<hlua::LuaManager>&,
                                 const RecordPtr& instance) {
  // The record owns the Lua state that holds these functions: keep it weakly.
  std::weak_ptr<Record> weakInstance = instance;
  return Record::make({
      {"version", BRINDLE_VERSION},
      {"same", fn([](const Value& a, const Value& b) { return same(a, b); })},
      {"trace", fn([weakInstance](const Value& value) {
         std::string text = value.toString();
         auto rec = weakInstance.lock();
         if (auto log = rec ? rec->get(hlua::InstanceRecord::LOG_LUA).function() : nullptr) {
           const Value line[] = {Value(text)};
           log->call(line);
         } else {
           trace(text, PosInfos{"LuaSys", "trace", __LINE__});
         }
       })},
      {"throw", fn([](const Value& value) -> Value { throw Error(value.toString()); })},
      {"Utf8", classEntry(sys::Utf8::staticClassInfo())},
      {"List", classEntry(sys::List::staticClassInfo())},
      {"EReg", classEntry(sys::EReg::staticClassInfo())},
      {"Date", classEntry(sys::Date::staticClassInfo())},
      {"Json", staticEntry(sys::Json::staticClassInfo())},
      {"DateTools", staticEntry(sys::DateTools::staticClassInfo())},
      {"Xml", Record::make({{"_", &sys::Xml::staticClassInfo()},
                            {"XmlType", constants({{"Element", int64_t{sys::Xml::Element}},
                                                      {"PCData", int64_t{sys::Xml::PCData}},
                                                      {"CData", int64_t{sys::Xml::CData}},
                                                      {"Comment", int64_t{sys::Xml::Comment}},
                                                      {"DocType", int64_t{sys::Xml::DocType}},
                                                      {"ProcessingInstruction", int64_t{sys::Xml::ProcessingInstruction}},
                                                      {"Document", int64_t{sys::Xml::Document}}})}})},
      {"Crypto", Record::make({{"Sha256", staticEntry(sys::Sha256::staticClassInfo())},
                               {"Sha224", staticEntry(sys::Sha224::staticClassInfo())},
                               {"Sha1", staticEntry(sys::Sha1::staticClassInfo())},
                               {"Md5", staticEntry(sys::Md5::staticClassInfo())},
                               {"Base64", staticEntry(sys::Base64::staticClassInfo())}})},
  });
}

}  // namespace brindle::api
