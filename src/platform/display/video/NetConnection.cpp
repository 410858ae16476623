/*
 * Answers connection requests locally, without opening anything on the network: null or the text
 * "null" succeeds, and other addresses fail. `connect` and `close` change the state at once, while
 * the matching NetStatusEvent is posted and arrives later, so listeners may be added right after
 * the call.
 */
#include "platform/display/video/NetConnection.h"

#include "core/ClassBuilder.h"
#include "platform/display/events/NetStatusEvent.h"
#include "platform/display/window/Lib.h"

namespace brindle::display {

const ClassInfo& NetConnection::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<NetConnection>("brindle.net.NetConnection")
      .base<EventDispatcher>()
      .constructor<>()
      .method("connect", [](NetConnection& c, Args a) { c.connect(a.empty() ? Value() : a[0]); })
      .method("close", &NetConnection::close)
      .property("connected", &NetConnection::connected)
      .property("uri", [](NetConnection& c) { return c.uri(); })
      .field("client", &NetConnection::client)
      .build();
  return info;
}

void NetConnection::connect(const Value& command) {
  std::string address = command.isNull() ? "null" : command.toString();
  if (address == "null") {
    connected_ = true;
    uri_ = "null";
    status("NetConnection.Connect.Success", "status");
    return;
  }
  // A refused address also ends an open local connection, and stays readable through `uri`.
  connected_ = false;
  uri_ = address;
  status("NetConnection.Connect.Failed", "error", "Media servers are not supported: " + address);
}

void NetConnection::close() {
  // Closing twice, or before a successful connect, sends no event.
  if (!connected_) return;
  connected_ = false;
  status("NetConnection.Connect.Closed", "status");
}

void NetConnection::status(const std::string& code, const std::string& level, const std::string& description) {
  auto info = Record::make({{"code", code}, {"level", level}});
  if (!description.empty()) info->set("description", description);
  // Held weakly, so a queued event does not keep the connection alive; if it is gone by then, the
  // event is dropped.
  std::weak_ptr<Object> weak = weak_from_this();
  Lib::post([weak, info] {
    auto self = std::static_pointer_cast<NetConnection>(weak.lock());
    if (self) self->dispatchEvent(std::make_shared<NetStatusEvent>(NetStatusEvent::NET_STATUS, false, false, info));
  });
}

}  // namespace brindle::display
