#include "lua_api/LuaMedia.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <thread>

#include "core/ClassBuilder.h"
#include "core/Trace.h"
#include "host/LuaManager.h"
#include "platform/display/System.h"

extern char** environ;

namespace brindle::api {

namespace {

constexpr const char* kTraceClass = "LuaMedia";

// Opens `url` in the system's browser. The URL goes to the opener as one argument, never
// through a shell, and must start with a scheme, so that it cannot pass for an option.
void launchBrowser(const std::string& url) {
  size_t colon = url.find(':');
  bool scheme = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0]));
  for (size_t i = 0; scheme && i < colon; ++i) {
    char c = url[i];
    scheme = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  }
  if (!scheme) throw Error("Not a URL: " + url);
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
    throw Error("Cannot open a browser for " + url);
  }
  // Reap the opener in the background; it returns as soon as the browser is asked.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

RecordPtr systemTable(const FunctionPtr& exitFunction) {
  return Record::make({
      {"exit", fn([exitFunction](const Value& code) {
         if (exitFunction) (*exitFunction)(code, false);
       })},
      {"restart", fn([exitFunction](Args) {
         if (exitFunction) (*exitFunction)(0, true);
       })},
      {"gc", fn([] {
         try {
           display::System::gc();
         } catch (const std::exception& e) {
           BRINDLE_TRACE(kTraceClass, e.what());
         }
       })},
      {"getURL", fn([](const Value& request, const Value&) {
         Value url = request.isString() ? request : getMember(request, "url");
         launchBrowser(url.toString());
       })},
      {"_", &display::System::staticClassInfo()},
  });
}

}  // namespace

const ClassInfo& LuaMedia::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaMedia>("LuaMedia").build();
  return info;
}

RecordPtr LuaMedia::getDeclaration(const std::shared_ptr<hlua::LuaManager>& manager,
                                   const RecordPtr& instance, const FunctionPtr& exitFunction) {
  bool supportStage = instance && instance->get("supportStage").toBool();
  Value stage = supportStage && manager ? manager->currentStage : Value();
  return Record::make({
      {"Display", Record::make({{"stage", stage}})},
      {"System", systemTable(exitFunction)},
  });
}

}  // namespace brindle::api
