#pragma once

#include <mbedtls/ssl.h>

#include <memory>
#include <mutex>
#include <vector>

#include "core/Array.h"
#include "stdlib/net/Certificate.h"
#include "stdlib/net/Key.h"
#include "stdlib/net/Socket.h"

namespace brindle::net {

// A TLS socket on mbed TLS over the TCP socket, client or server.
//
// `verifyCert`: true, the peer's chain must verify against `caCert` (and, for a client, match
// `hostname`); false, no verification; null, verified but a failure does not stop the
// handshake. A client sends `hostname` (by default the host it connects to) as the server name
// indication. A server presents `ownCert`/`ownKey`, or the certificate of the first
// `addSNICertificate` entry whose match accepts the name the client asks for.
//
// A client's handshake runs in `connect`; a connection from `accept` shakes hands on its first
// read or write (or `handshake`). On a non-blocking socket a handshake that has to wait raises
// "Blocked" and goes on with the next call.
class SslSocket : public Socket {
  BRINDLE_OBJECT
 public:
  SslSocket();
  ~SslSocket() override;

  void connect(const Value& host, int port) override;
  void bind(const Value& host, int port) override;
  SocketPtr accept() override;
  void close() override;

  void handshake();
  void setCA(const Value& cert) { caCert = Certificate::of(cert); }
  void setHostname(const Value& name) { hostname = name.isNull() ? Value() : Value(name.toString()); }
  void setCertificate(const Value& cert, const Value& key);
  // `match` is a function of the name, an object with a `match` method (a regular
  // expression), or a name ("*.example.com" matches one label in place of the star).
  void addSNICertificate(const Value& match, const Value& cert, const Value& key);
  CertificatePtr peerCertificate();
  // The negotiated cipher suite's name ("TLS-ECDHE-ECDSA-WITH-AES-128-CCM"), empty before the
  // handshake.
  std::string cipherSuite();

  size_t readSome(uint8_t* dst, size_t len) override;
  size_t writeSome(const uint8_t* src, size_t len) override;
  bool hasPending() override;

  Value verifyCert;
  CertificatePtr caCert;
  Value hostname;
  CertificatePtr ownCert;
  KeyPtr ownKey;
  ArrayPtr altSNIContexts;
  bool handshakeDone = false;

  // What every new TLS socket starts with.
  static Value defaultVerifyCert();
  static void setDefaultVerifyCert(const Value& v);
  static CertificatePtr defaultCA();
  static void setDefaultCA(const Value& v);

  struct Config;

 protected:
  SocketPtr newConnection() override;

 private:
  std::shared_ptr<Config> buildConfig(bool server);
  void startSession(const std::shared_ptr<Config>& config);
  // Runs the handshake with the session's lock held.
  void shake();
  [[noreturn]] void fail(int code, const char* what);
  static int bioSend(void* ctx, const unsigned char* buf, size_t len);
  static int bioRecv(void* ctx, unsigned char* buf, size_t len);

  std::mutex sessionMutex_;  // mbed TLS sessions are not for two threads at once
  std::shared_ptr<Config> config_;
  std::unique_ptr<mbedtls_ssl_context> ssl_;
  std::string ioError_;
  bool closing_ = false;
  // Bytes taken off the socket ahead of what mbed TLS asked for: it asks for a record's header
  // and then its body, and one receive call serves both.
  std::vector<uint8_t> ahead_;
  size_t aheadPos_ = 0, aheadLen_ = 0;
};

using SslSocketPtr = std::shared_ptr<SslSocket>;

}  // namespace brindle::net
