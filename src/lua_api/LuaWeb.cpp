#include "lua_api/LuaWeb.h"

#include "core/ClassBuilder.h"
#include "core/Convert.h"
#include "core/Error.h"
#include "core/LazyRecord.h"
#include "host/InstanceRecord.h"
#include "web/wtri/WebServerClient.h"

namespace brindle::api {

const ClassInfo& LuaWeb::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaWeb>("LuaWeb").build();
  return info;
}

namespace {

using hlua::InstanceRecord;

std::shared_ptr<wtri::WebServerClient> clientOf(const std::weak_ptr<Record>& weakRecord) {
  auto record = weakRecord.lock();
  return record ? record->get(InstanceRecord::WEB_CLIENT).as<wtri::WebServerClient>() : nullptr;
}

// A header a script writes must stay one header: a line break in it would end the head, or
// start a header or a response of the script's making.
void refuseLineBreaks(const std::string& text, const char* what) {
  if (text.find_first_of("\r\n") != std::string::npos) throw Error(std::string(what) + " holds a line break");
}

RecordPtr recordOf(const web::OrderedMap& map) {
  auto record = Record::make();
  for (const auto& [key, value] : map) record->set(key, value ? Value(*value) : Value());
  return record;
}

}  // namespace

RecordPtr LuaWeb::getDeclaration(const RecordPtr& instance) {
  auto client = instance ? instance->get(InstanceRecord::WEB_CLIENT).as<wtri::WebServerClient>() : nullptr;
  if (!client) return Record::make({{"Request", Value()}, {"Response", Value()}});
  std::weak_ptr<Record> weakRecord = instance;
  auto response = Record::make({
      {"addHeader", makeFunction([weakRecord](Args a) -> Value {
         std::string name = arg<Value>(a, 0).toString();
         std::string value = arg<Value>(a, 1).toString();
         refuseLineBreaks(name, "Header name");
         refuseLineBreaks(value, "Header value");
         if (auto c = clientOf(weakRecord)) c->setHeader(name, value);
         return {};
       })},
      {"writeString", makeFunction([weakRecord](Args a) -> Value {
         if (auto c = clientOf(weakRecord)) c->writeString(arg<Value>(a, 0));
         return {};
       })},
      {"redirect", makeFunction([weakRecord](Args a) -> Value {
         std::string url = arg<Value>(a, 0).toString();
         refuseLineBreaks(url, "Redirect URL");
         if (auto c = clientOf(weakRecord)) c->setRedirect(url);
         return {};
       })},
  });
  Value request;
  // The request as it is now, built when the page first reads it: a page that only writes its
  // answer does not pay for copying the query, the form and the headers.
  if (auto r = client->getRequest()) {
    request = LazyRecord::make([r] {
      return Record::make({
          {"requestType", r->method.text()},
          {"url", r->ourl},
          {"path", r->url},
          {"queryString", recordOf(r->params)},
          {"form", recordOf(r->posts)},
          {"headers", recordOf(r->headers)},
      });
    });
  }
  return Record::make({{"Request", request}, {"Response", response}});
}

ObjectPtr LuaWeb::lazyDeclaration(const RecordPtr& instance) {
  std::weak_ptr<Record> weakRecord = instance;
  return LazyRecord::make([weakRecord] { return getDeclaration(weakRecord.lock()); });
}

}  // namespace brindle::api
