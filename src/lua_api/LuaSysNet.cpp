#include "lua_api/LuaSysNet.h"

#include "core/ClassBuilder.h"
#include "host/InstanceRecord.h"
#include "host/LuaManager.h"
#include "lua_api/LuaSSLSocket.h"
#include "lua_api/LuaSocket.h"
#include "lua_api/ModuleEntries.h"
#include "stdlib/net/Host.h"
#include "stdlib/net/Http.h"

namespace brindle::api {

using hlua::InstanceRecord;

const ClassInfo& LuaSysNet::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaSysNet>("LuaSysNet").build();
  return info;
}

std::pair<FunctionPtr, FunctionPtr> LuaSysNet::socketHooks(const RecordPtr& instance) {
  // The socket holds its hooks and the record holds the socket: the hooks keep it weakly.
  std::weak_ptr<Record> weak = instance;
  // The instance's end changes `sockets` on another thread, under the books' own lock.
  auto connect = fn([weak](const Value& socket) {
    if (socket.isNull()) return;
    std::lock_guard guard(InstanceRecord::socketsLock());
    if (auto list = InstanceRecord::list(weak.lock(), InstanceRecord::SOCKETS)) list->push(socket);
  });
  auto close = fn([weak](const Value& socket) {
    if (socket.isNull()) return;
    std::lock_guard guard(InstanceRecord::socketsLock());
    if (auto list = InstanceRecord::list(weak.lock(), InstanceRecord::SOCKETS)) list->remove(socket);
  });
  return {connect, close};
}

namespace {

// The `new` of a socket wrapper: a socket whose hooks keep the instance's `sockets`.
template <class S>
FunctionPtr socketMaker(const RecordPtr& instance) {
  auto hooks = LuaSysNet::socketHooks(instance);
  return makeFunction([hooks](Args) -> Value {
    auto s = std::make_shared<S>();
    s->hooks.setOnConnect(hooks.first);
    s->hooks.setOnClose(hooks.second);
    return Value(std::static_pointer_cast<Object>(s));
  });
}

}  // namespace

RecordPtr LuaSysNet::netTable(const RecordPtr& instance) {
  return Record::make({
      {"Socket", classEntry(LuaSocket::staticClassInfo(), socketMaker<LuaSocket>(instance))},
      {"Http", classEntry(net::Http::staticClassInfo())},
      {"Host", classEntry(net::Host::staticClassInfo())},
  });
}

RecordPtr LuaSysNet::sslTable(const RecordPtr& instance) {
  return Record::make({
      {"Socket", classEntry(LuaSSLSocket::staticClassInfo(), socketMaker<LuaSSLSocket>(instance))},
      // The certificate and key classes that the socket's setters also take as PEM or paths.
      {"Certificate", classEntry(net::Certificate::staticClassInfo())},
      {"Key", staticEntry(net::Key::staticClassInfo())},
  });
}

}  // namespace brindle::api
