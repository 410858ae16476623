/*
 * Installs the two callbacks that cut a connection's bytes into HTTP requests and have them
 * answered. The framing callback runs on a socket thread, measures the unread window and returns a
 * record of message and consumed length, or an empty value while the request is incomplete. The
 * handler callback gets that message on the worker: an HTTPError becomes an error answer, a
 * request goes to the client's processRequest. Both meet in the client object, whose atomic flags
 * carry the framing state from one read to the next.
 */
#include "web/sysnet/WebServer.h"

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "core/Record.h"
#include "core/Trace.h"
#include "web/HTTPError.h"
#include "web/sysnet/WebServerClient.h"

namespace sys::net {

using namespace brindle;

namespace {
constexpr const char* kTraceClass = "sys.net.WebServer";
}

const ClassInfo& WebServer::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<WebServer>("sys.net.WebServer").base<web::ThreadSocketServer>().build();
  return info;
}

WebServer::WebServer(std::string host, int port) : ThreadSocketServer(std::move(host), port) {
  // Runs on the socket threads: touches only its arguments and the client's own flags.
  readClientMessage = makeFunction([this](Args a) -> Value {
    auto client = arg<Value>(a, 0).as<WebServerClient>();
    auto buffer = arg<Value>(a, 1).bytes();
    int64_t pos = arg<int64_t>(a, 2);
    int64_t len = arg<int64_t>(a, 3);
    // Consumes the whole window with a null message, on which the handler returns at once.
    auto skip = [len] { return Record::make({{"msg", Value()}, {"len", len}}); };
    if (!client || !buffer || client->closing) return skip();
    std::string_view window = buffer->view().substr(static_cast<size_t>(pos), static_cast<size_t>(len));
    auto frame = web::HTTPRequest::measure(window, static_cast<size_t>(maxBufferSize));
    using State = web::HTTPRequest::Frame::State;
    if (frame.state == State::Incomplete) {
      // The exchange lets this interim answer out once per request, even when the request takes
      // several more reads to complete.
      if (frame.code == 100 && !client->continueSent.exchange(true) && client->socket) {
        try {
          client->socket->writeAll("HTTP/1.1 100 Continue\r\n\r\n", writeTimeout);
        } catch (const std::exception&) {
        }
      }
      return {};
    }
    // Reset here so that the next request on the same connection can get its own 100 answer.
    client->continueSent = false;
    if (frame.state == State::Error) {
      // Set before the worker sees the error, so bytes read in the meantime are discarded instead
      // of framed as another request.
      client->closing = true;
      return Record::make({{"msg", Value(std::make_shared<web::HTTPError>(frame.code))}, {"len", len}});
    }
    try {
      auto request = client->readRequest(window.substr(0, frame.used));
      // Consumes this request only: if it takes 120 bytes of a 300-byte window, the other 180 stay
      // for the next call.
      return Record::make({{"msg", Value(request)}, {"len", static_cast<int64_t>(frame.used)}});
    } catch (const Error& e) {
      // An HTTPError or a string counts as a malformed request and is answered with 400; other
      // errors go on to the caller.
      if (!e.value().as<web::HTTPError>() && !e.value().isString()) throw;
      trace(e.value(), PosInfos{kTraceClass, "readClientMessage", __LINE__});
      client->closing = true;
      return Record::make({{"msg", Value(std::make_shared<web::HTTPError>(400))}, {"len", len}});
    }
  });

  clientMessage = makeFunction([this](Args a) -> Value {
    auto client = arg<Value>(a, 0).as<WebServerClient>();
    Value msg = arg<Value>(a, 1);
    if (!client || msg.isNull()) return {};
    if (auto error = msg.as<web::HTTPError>()) {
      client->sendError(error->code);
      if (error->code != 405) stopClient(client->socket);
      return {};
    }
    auto request = msg.as<web::HTTPRequest>();
    if (!request) return {};
    // HEAD is served even when its kind is custom; other custom methods get a 405.
    bool served = request->method.kind != web::HTTPMethod::Kind::custom || request->method.isHead();
    if (served) {
      client->processRequest(request, Value());
    } else {
      // processRequest, which otherwise stores the request, is skipped here, and sendError reads
      // the method from this field.
      client->request = request;
      client->sendError(405);
    }
    if (!request->keepAlive()) stopClient(client->socket);
    return {};
  });
}

}  // namespace sys::net
