#pragma once

#include <memory>
#include <string>

#include "web/ThreadSocketServer.h"

namespace sys::net {

// A minimal HTTP/1.1 server over the socket server: its framing cuts the bytes of a
// connection into whole requests (head and Content-Length bytes of body, several in one read
// or one over several reads), and its message handler hands each request to the connection's
// client object (a WebServerClient that a derived server creates).
class WebServer : public brindle::web::ThreadSocketServer {
  BRINDLE_OBJECT
 public:
  WebServer(std::string host, int port);
};

}  // namespace sys::net
