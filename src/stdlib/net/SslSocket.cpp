/*
 * Runs TLS over the plain socket by means of mbed TLS. buildConfig turns the public fields into a
 * Config, startSession ties a new context to it, and shake performs the handshake: during connect
 * on a client, at the first read, write or handshake call on an accepted socket. The library calls
 * back into bioRecv and bioSend, which use the base class's descriptor and waits. Exceptions must
 * not cross the C code, so the callbacks leave a message in ioError_ and fail turns it, or the
 * returned code, into an Error. Reads, writes and close take turns on sessionMutex_.
 */
#include "stdlib/net/SslSocket.h"

#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl_ciphersuites.h>
#include <poll.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/ClassBuilder.h"
#include "core/Error.h"
#include "stdlib/net/AesNiPath.h"
#include "stdlib/net/SecureRandom.h"

namespace brindle::net {

// Shared between a listening socket and the sockets it accepts. It has to stay at one address,
// since mbed TLS contexts point to conf and the SNI callback receives a pointer to the whole;
// hence no copies.
struct SslSocket::Config {
  struct Sni {
    Value match;
    CertificatePtr cert;
    KeyPtr key;
  };
  mbedtls_ssl_config conf;
  // What the configuration points to lives as long as it.
  CertificatePtr ca, own;
  KeyPtr key;
  std::vector<Sni> sni;

  Config() { mbedtls_ssl_config_init(&conf); }
  // The body runs before the members are destroyed, so conf is freed while the certificates and
  // keys it points to still exist.
  ~Config() { mbedtls_ssl_config_free(&conf); }
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;
};

namespace {

std::mutex defaultsMutex;
Value defaultVerify = true;
CertificatePtr defaultCa;
// Tells a null defaultCa that was set on purpose from one not loaded yet, so that the system's
// roots do not replace it.
bool defaultsLoaded = false;

std::string tlsError(int code) {
  char buf[200];
  mbedtls_strerror(code, buf, sizeof buf);
  return buf;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "*.example.com" takes the place of one label: "a.example.com", not "example.com" nor
// "a.b.example.com".
bool nameMatches(const std::string& pattern, const std::string& name) {
  std::string p = lower(pattern), n = lower(name);
  if (p.rfind("*.", 0) == 0) {
    // Compares from the first dot on: a.example.com leaves .example.com, which equals the pattern
    // without its star, while a.b.example.com leaves .b.example.com. An empty first label is
    // refused by dot > 0.
    size_t dot = n.find('.');
    return dot != std::string::npos && dot > 0 && n.substr(dot) == p.substr(1);
  }
  return p == n;
}

// The test may be a function, an object with a match member, or a text pattern; null matches
// nothing. The first two run outside code that may throw, which sniCallback catches.
bool matches(const Value& match, const std::string& name) {
  const Value arg[] = {Value(name)};
  if (auto f = match.function()) return f->call(arg).toBool();
  if (match.isObject()) return callMember(match, "match", arg).toBool();
  return !match.isNull() && nameMatches(match.toString(), name);
}

// The library's own order, with AES-128-CCM first: on mbed TLS it is the cheapest of the AEAD
// ciphers where the processor has AES instructions (CTR and CBC-MAC each one instruction
// sequence a block, against ChaCha20-Poly1305 in portable C, and GCM's block-at-a-time
// multiplication), and small records, the common case of an interactive protocol, cost
// mostly cipher. It needs an ECDSA certificate; every other peer gets the usual choice.
const int* ciphersuites() {
  // mbed TLS keeps the pointer instead of copying the list, so the list lives in a static, built
  // once. Zero ends it, and the loop leaves out the suite already put first.
  static const std::vector<int> list = [] {
    std::vector<int> out{MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_CCM};
    for (const int* id = mbedtls_ssl_list_ciphersuites(); *id != 0; ++id) {
      if (*id != out.front()) out.push_back(*id);
    }
    out.push_back(0);
    return out;
  }();
  return list.data();
}

// Picks the certificate for the name the client asks for. Entries are tried in order and the first
// match wins, so a broad pattern hides later entries for the names it covers. A non-zero return
// makes mbed TLS abort the handshake.
int sniCallback(void* p, mbedtls_ssl_context* ssl, const unsigned char* name, size_t len) {
  auto* config = static_cast<SslSocket::Config*>(p);
  std::string wanted(reinterpret_cast<const char*>(name), len);
  for (const auto& entry : config->sni) {
    bool ok = false;
    // Nothing may be thrown through mbed TLS: a failing test is no match.
    try {
      ok = matches(entry.match, wanted);
    } catch (...) {
      ok = false;
    }
    if (ok) return mbedtls_ssl_set_hs_own_cert(ssl, entry.cert->chain(), entry.key->pk());
  }
  return 0;  // the configuration's own certificate
}

}  // namespace

const ClassInfo& SslSocket::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<SslSocket>("brindle.net.SslSocket")
      .base<Socket>()
      .constructor<>()
      .field("verifyCert", &SslSocket::verifyCert)
      .field("caCert", &SslSocket::caCert)
      .field("hostname", &SslSocket::hostname)
      .field("ownCert", &SslSocket::ownCert)
      .field("ownKey", &SslSocket::ownKey)
      .field("altSNIContexts", &SslSocket::altSNIContexts)
      .property("handshakeDone", [](SslSocket& s) { return s.handshakeDone; })
      .method("handshake", &SslSocket::handshake)
      .method("setCA", &SslSocket::setCA)
      .method("setHostname", &SslSocket::setHostname)
      .method("setCertificate", &SslSocket::setCertificate)
      .method("addSNICertificate", &SslSocket::addSNICertificate)
      .method("peerCertificate", &SslSocket::peerCertificate)
      .staticProperty("DEFAULT_VERIFY_CERT", [] { return SslSocket::defaultVerifyCert(); },
                      [](const Value& v) { SslSocket::setDefaultVerifyCert(v); })
      .staticProperty("DEFAULT_CA", [] { return SslSocket::defaultCA(); },
                      [](const Value& v) { SslSocket::setDefaultCA(v); })
      .build();
  return info;
}

Value SslSocket::defaultVerifyCert() {
  std::lock_guard lock(defaultsMutex);
  return defaultVerify;
}

// Null is kept apart from false: it stands for a check that is made but not insisted on, false for
// no check.
void SslSocket::setDefaultVerifyCert(const Value& v) {
  std::lock_guard lock(defaultsMutex);
  defaultVerify = v.isNull() ? Value() : Value(v.toBool());
}

CertificatePtr SslSocket::defaultCA() {
  std::lock_guard lock(defaultsMutex);
  return defaultCa;
}

void SslSocket::setDefaultCA(const Value& v) {
  CertificatePtr ca = Certificate::of(v);
  std::lock_guard lock(defaultsMutex);
  defaultCa = ca;
  defaultsLoaded = true;
}

// Copies the defaults, so changing them later affects only sockets made afterwards. The roots are
// loaded under the lock, and a second thread waits for them rather than loading them too.
SslSocket::SslSocket() {
  std::lock_guard lock(defaultsMutex);
  // The system's roots are read once per process, and only when something verifies with them.
  if (defaultVerify.isBool() && defaultVerify.boolValue() && !defaultCa && !defaultsLoaded) {
    defaultsLoaded = true;
    defaultCa = Certificate::loadDefaults();
  }
  caCert = defaultCa;
  verifyCert = defaultVerify;
}

SslSocket::~SslSocket() {
  // The smart pointer releases only the struct's own memory, so what mbed TLS allocated inside is
  // freed first. No closing alert is sent here, unlike in close.
  if (ssl_) mbedtls_ssl_free(ssl_.get());
}

// Only stores the pair. buildConfig reads it, so on a server it has to be set before bind.
void SslSocket::setCertificate(const Value& cert, const Value& key) {
  ownCert = Certificate::of(cert);
  ownKey = Key::of(key);
}

void SslSocket::addSNICertificate(const Value& match, const Value& cert, const Value& key) {
  auto c = Certificate::of(cert);
  auto k = Key::of(key);
  if (!c || !k) throw Error("addSNICertificate: a certificate and a key are needed");
  if (!altSNIContexts) altSNIContexts = Array::make();
  altSNIContexts->push(Record::make({{"match", match}, {"cert", c}, {"key", k}}));
}

std::shared_ptr<SslSocket::Config> SslSocket::buildConfig(bool server) {
  auto config = std::make_shared<Config>();
  mbedtls_ssl_config* conf = &config->conf;
  int r = mbedtls_ssl_config_defaults(conf, server ? MBEDTLS_SSL_IS_SERVER : MBEDTLS_SSL_IS_CLIENT,
                                      MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT);
  if (r != 0) throw Error("TLS configuration failed: " + tlsError(r));
  mbedtls_ssl_conf_rng(conf, SecureRandom::generate, nullptr);
  mbedtls_ssl_conf_ciphersuites(conf, ciphersuites());
  // Null lets the handshake pass whatever the check finds, true fails it on a bad certificate, and
  // false skips the check. On a server this concerns the client's certificate, so true refuses a
  // client that sends none.
  int mode = verifyCert.isNull() ? MBEDTLS_SSL_VERIFY_OPTIONAL
             : verifyCert.toBool() ? MBEDTLS_SSL_VERIFY_REQUIRED
                                   : MBEDTLS_SSL_VERIFY_NONE;
  mbedtls_ssl_conf_authmode(conf, mode);
  if (caCert) {
    config->ca = caCert;
    mbedtls_ssl_conf_ca_chain(conf, caCert->chain(), nullptr);
  }
  if (ownCert && ownKey) {
    config->own = ownCert;
    config->key = ownKey;
    r = mbedtls_ssl_conf_own_cert(conf, ownCert->chain(), ownKey->pk());
    if (r != 0) throw Error("The certificate does not go with the key: " + tlsError(r));
  }
  if (altSNIContexts) {
    for (const Value& v : *altSNIContexts) {
      auto entry = v.record();
      if (!entry) continue;
      auto c = entry->get("cert").as<Certificate>();
      auto k = entry->get("key").as<Key>();
      if (c && k) config->sni.push_back({entry->get("match"), c, k});
    }
    if (!config->sni.empty()) mbedtls_ssl_conf_sni(conf, sniCallback, config.get());
  }
  if (server && !config->own && config->sni.empty())
    throw Error("A TLS server needs a certificate and its key (setCertificate)");
  return config;
}

// Replaces a former session, if there is one. The old context is freed before config_ changes,
// because it points into the old configuration.
void SslSocket::startSession(const std::shared_ptr<Config>& config) {
  std::lock_guard lock(sessionMutex_);
  if (ssl_) mbedtls_ssl_free(ssl_.get());
  ssl_ = std::make_unique<mbedtls_ssl_context>();
  mbedtls_ssl_init(ssl_.get());
  config_ = config;
  handshakeDone = false;
  int r = mbedtls_ssl_setup(ssl_.get(), &config->conf);
  if (r != 0) throw Error("TLS set-up failed: " + tlsError(r));
  if (!hostname.isNull()) {
    r = mbedtls_ssl_set_hostname(ssl_.get(), hostname.toString().c_str());
    if (r != 0) throw Error("Invalid host name: " + hostname.toString());
  }
  // The context holds this socket as a plain pointer, so it must not outlive it. The timed receive
  // callback is left null, as bioRecv does its own waiting.
  mbedtls_ssl_set_bio(ssl_.get(), this, bioSend, bioRecv, nullptr);
}

void SslSocket::connect(const Value& host, int port) {
  auto config = buildConfig(false);
  // The host stands in for an unset hostname. It is taken back if the connection fails, so that a
  // retry with another host does not verify against the old name.
  bool named = hostname.isNull();
  if (named) hostname = hostText(host);
  try {
    Socket::connect(host, port);
  } catch (...) {
    if (named) hostname = Value();
    throw;
  }
  try {
    startSession(config);
    std::lock_guard lock(sessionMutex_);
    shake();
  } catch (const Error& e) {
    // A handshake that would block goes on with the next call; any other failure ends the
    // connection.
    if (e.message() == BLOCKED && !isBlocking()) return;
    Socket::close();
    throw;
  }
}

void SslSocket::bind(const Value& host, int port) {
  config_ = buildConfig(true);
  Socket::bind(host, port);
}

SocketPtr SslSocket::newConnection() { return std::make_shared<SslSocket>(); }

SocketPtr SslSocket::accept() {
  if (!config_) throw Error("The TLS socket is not bound");
  int fd = acceptFd();
  auto s = std::static_pointer_cast<SslSocket>(newConnection());
  s->adopt(fd);
  s->verifyCert = verifyCert;
  s->caCert = caCert;
  s->ownCert = ownCert;
  s->ownKey = ownKey;
  s->altSNIContexts = altSNIContexts;
  s->hostname = Value();
  // The session runs on the listener's Config, not on the fields copied above. No handshake
  // happens here, so accepting does not wait for the client's part in it.
  s->startSession(config_);
  return s;
}

// Waits for a read or write in another thread to let go of the session lock; shutting the socket
// down first wakes such a thread.
void SslSocket::close() {
  {
    std::lock_guard lock(sessionMutex_);
    if (ssl_) {
      // A polite goodbye, without waiting for room to say it.
      closing_ = true;
      if (handshakeDone && fd() >= 0) mbedtls_ssl_close_notify(ssl_.get());
      mbedtls_ssl_free(ssl_.get());
      ssl_.reset();
      handshakeDone = false;
    }
  }
  Socket::close();
}

// Takes and empties ioError_ first, so that an old message cannot be reported for a later failure.
// A callback's message goes before the library's code, being closer to the cause: a stop request
// during a wait, for instance, arrives this way.
[[noreturn]] void SslSocket::fail(int code, const char* what) {
  std::string io = std::move(ioError_);
  ioError_.clear();
  if (code == MBEDTLS_ERR_SSL_WANT_READ || code == MBEDTLS_ERR_SSL_WANT_WRITE) throw Error(BLOCKED);
  if (code == MBEDTLS_ERR_SSL_TIMEOUT) throw Error(TIMEOUT);
  if (!io.empty()) throw Error(io);
  if (code == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED && ssl_) {
    char buf[512] = "";
    mbedtls_x509_crt_verify_info(buf, sizeof buf, "", mbedtls_ssl_get_verify_result(ssl_.get()));
    std::string info = buf;
    while (!info.empty() && (info.back() == '\n' || info.back() == ' ')) info.pop_back();
    for (char& c : info) if (c == '\n') c = ';';
    throw Error(std::string(what) + " failed: the certificate does not verify: " + info);
  }
  throw Error(std::string(what) + " failed: " + tlsError(code));
}

// Call with sessionMutex_ held. A handshake broken off by Blocked resumes here where it stopped,
// since the context keeps its state; once it is done, further calls return at once.
void SslSocket::shake() {
  if (!ssl_) throw Error("The TLS socket is not connected");
  if (handshakeDone) return;
  int r = mbedtls_ssl_handshake(ssl_.get());
  if (r != 0) fail(r, "TLS handshake");
  AesNiPath::apply(*ssl_);
  handshakeDone = true;
}

void SslSocket::handshake() {
  std::lock_guard lock(sessionMutex_);
  shake();
}

CertificatePtr SslSocket::peerCertificate() {
  std::lock_guard lock(sessionMutex_);
  if (!ssl_) return nullptr;
  const mbedtls_x509_crt* peer = mbedtls_ssl_get_peer_cert(ssl_.get());
  if (!peer || !peer->raw.p) return nullptr;
  return Certificate::fromString(std::string(reinterpret_cast<const char*>(peer->raw.p), peer->raw.len));
}

std::string SslSocket::cipherSuite() {
  std::lock_guard lock(sessionMutex_);
  if (!ssl_ || !handshakeDone) return "";
  const char* name = mbedtls_ssl_get_ciphersuite(ssl_.get());
  return name ? name : "";
}

// The lock is held through the waits. The first read also completes a handshake left over from
// accept or from a non-blocking connect.
size_t SslSocket::readSome(uint8_t* dst, size_t len) {
  if (len == 0) return 0;
  std::lock_guard lock(sessionMutex_);
  shake();
  for (;;) {
    int r = mbedtls_ssl_read(ssl_.get(), dst, len);
    if (r > 0) return static_cast<size_t>(r);
    if (r == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) return 0;
    if (r == 0) {
      // The connection ended without the peer's goodbye: the end of the stream when it fell
      // between records, a cut-off record when it fell inside one.
      if (ssl_->in_left > 0) throw Error("Truncated TLS record: the connection ended inside a record");
      return 0;
    }
    // A record that carried no data (a ticket, a renegotiation refusal): read on.
    if (r == MBEDTLS_ERR_SSL_WANT_READ && isBlocking()) continue;
    fail(r, "TLS read");
  }
}

// May take fewer bytes than given, since one call writes at most one record: with 16384-byte
// records, writeAll needs three calls for 40000 bytes, taking 16384, 16384 and 7232.
size_t SslSocket::writeSome(const uint8_t* src, size_t len) {
  if (len == 0) return 0;
  std::lock_guard lock(sessionMutex_);
  shake();
  for (;;) {
    int r = mbedtls_ssl_write(ssl_.get(), src, len);
    if (r > 0) return static_cast<size_t>(r);
    // mbed TLS has sealed the record and must be called again with the same bytes: wait for
    // room rather than hand "Blocked" to a caller who may go on with other bytes.
    if (r == MBEDTLS_ERR_SSL_WANT_WRITE) {
      pollfd p{fd(), POLLOUT, 0};
      if (::poll(&p, 1, 10000) == 0) throw Error(TIMEOUT);
      continue;
    }
    fail(r, "TLS write");
  }
}

// Counts both decrypted bytes and raw bytes waiting in ahead_. poll sees neither, so select and
// waitForRead ask here first. While another thread holds the session, the answer is false rather
// than a wait.
bool SslSocket::hasPending() {
  std::unique_lock lock(sessionMutex_, std::try_to_lock);
  return lock.owns_lock() && ssl_ && (mbedtls_ssl_get_bytes_avail(ssl_.get()) > 0 || aheadPos_ < aheadLen_);
}

// May send only a part; mbed TLS calls again for the rest. Failures become return codes here, with
// the text kept in ioError_ for fail.
int SslSocket::bioSend(void* ctx, const unsigned char* buf, size_t len) {
  auto* self = static_cast<SslSocket*>(ctx);
  for (;;) {
    int fd = self->fd();
    if (fd < 0) return MBEDTLS_ERR_NET_INVALID_CONTEXT;
    ssize_t n = ::send(fd, buf, len, MSG_NOSIGNAL);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (self->closing_) return MBEDTLS_ERR_SSL_WANT_WRITE;
      try {
        if (!self->waitFor(POLLOUT)) return MBEDTLS_ERR_SSL_WANT_WRITE;
      } catch (const Error& e) {
        self->ioError_ = e.message();
        return e.message() == TIMEOUT ? MBEDTLS_ERR_SSL_TIMEOUT : MBEDTLS_ERR_NET_SEND_FAILED;
      } catch (...) {
        return MBEDTLS_ERR_NET_SEND_FAILED;
      }
      continue;
    }
    self->ioError_ = std::string("Write failed: ") + std::strerror(errno);
    return errno == EPIPE || errno == ECONNRESET ? MBEDTLS_ERR_NET_CONN_RESET : MBEDTLS_ERR_NET_SEND_FAILED;
  }
}

// mbed TLS asks for a record's header first, then for its body. Receiving ahead can serve both
// from one recv: when 1029 bytes arrive for a 5-byte request, 5 are handed out and the next 1024
// come from ahead_ without a system call. New bytes are received only once the old ones are used
// up, or they would overwrite them.
int SslSocket::bioRecv(void* ctx, unsigned char* buf, size_t len) {
  auto* self = static_cast<SslSocket*>(ctx);
  if (self->aheadPos_ < self->aheadLen_) {
    size_t n = std::min(len, self->aheadLen_ - self->aheadPos_);
    std::memcpy(buf, self->ahead_.data() + self->aheadPos_, n);
    self->aheadPos_ += n;
    return static_cast<int>(n);
  }
  constexpr size_t kAhead = 16384 + 2048 + 512;  // the largest record, its header and expansion
  if (self->ahead_.size() != kAhead) self->ahead_.resize(kAhead);
  for (;;) {
    int fd = self->fd();
    if (fd < 0) return MBEDTLS_ERR_NET_INVALID_CONTEXT;
    ssize_t n = ::recv(fd, self->ahead_.data(), kAhead, 0);
    if (n >= 0) {
      size_t give = std::min(len, static_cast<size_t>(n));
      std::memcpy(buf, self->ahead_.data(), give);
      self->aheadLen_ = static_cast<size_t>(n);
      self->aheadPos_ = give;
      return static_cast<int>(give);
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      try {
        if (!self->waitFor(POLLIN)) return MBEDTLS_ERR_SSL_WANT_READ;
      } catch (const Error& e) {
        self->ioError_ = e.message();
        return e.message() == TIMEOUT ? MBEDTLS_ERR_SSL_TIMEOUT : MBEDTLS_ERR_NET_RECV_FAILED;
      } catch (...) {
        return MBEDTLS_ERR_NET_RECV_FAILED;
      }
      continue;
    }
    self->ioError_ = std::string("Read failed: ") + std::strerror(errno);
    return errno == ECONNRESET ? MBEDTLS_ERR_NET_CONN_RESET : MBEDTLS_ERR_NET_RECV_FAILED;
  }
}

}  // namespace brindle::net
