#pragma once

#include <memory>
#include <string>

#include "platform/display/events/EventDispatcher.h"

namespace brindle::display {

// The channel a stream plays through. Only the local channel exists: `connect(null)` plays
// files and http URLs; a media server address is refused with "NetConnection.Connect.Failed".
class NetConnection : public EventDispatcher {
  BRINDLE_OBJECT
 public:
  NetConnection() = default;

  // Null (or the text "null") opens the local channel.
  void connect(const Value& command);
  void close();
  bool connected() const { return connected_; }
  const std::string& uri() const { return uri_; }
  Value client;

 private:
  // Reports `code` on the main thread in the next frame.
  void status(const std::string& code, const std::string& level, const std::string& description = "");
  bool connected_ = false;
  std::string uri_;
};

using NetConnectionPtr = std::shared_ptr<NetConnection>;

}  // namespace brindle::display
