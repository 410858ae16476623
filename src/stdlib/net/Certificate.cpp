/*
 * Reads X.509 certificates from text, a file or a directory into an mbed TLS linked chain, and
 * answers queries about one entry of it. head_ owns the chain, while current_ points at the entry
 * being queried; both begin at the same empty head. Parsing fills that head in place, so current_
 * stays valid when certificates are added later. Field and date queries go through current(),
 * which throws while the entry is still empty.
 */
#include "stdlib/net/Certificate.h"

#include <arpa/inet.h>
#include <mbedtls/error.h>
#include <mbedtls/oid.h>

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::net {

namespace {

std::shared_ptr<mbedtls_x509_crt> emptyChain() {
  auto* crt = new mbedtls_x509_crt;
  mbedtls_x509_crt_init(crt);
  // mbedtls_x509_crt_free releases the later links and the contents of the head, but not the head
  // itself, hence the separate delete.
  return std::shared_ptr<mbedtls_x509_crt>(crt, [](mbedtls_x509_crt* c) {
    mbedtls_x509_crt_free(c);
    delete c;
  });
}

std::string tlsError(int code) {
  char buf[160];
  mbedtls_strerror(code, buf, sizeof buf);
  return buf;
}

// The marker may stand anywhere, so text ahead of the first PEM block does no harm.
bool isPem(const std::string& text) { return text.find("-----BEGIN") != std::string::npos; }

// With a null field, gives the whole distinguished name, or null if it does not fit the buffer.
// Otherwise gives the first entry whose short name matches exactly, such as "CN", with its bytes
// as stored, or null if none does.
Value nameValue(const mbedtls_x509_name* name, const Value& field) {
  if (field.isNull()) {
    char buf[1024];
    int n = mbedtls_x509_dn_gets(buf, sizeof buf, name);
    return n < 0 ? Value() : Value(std::string(buf, static_cast<size_t>(n)));
  }
  std::string want = field.toString();
  for (const mbedtls_x509_name* n = name; n; n = n->next) {
    // The name list starts with an entry embedded in the certificate, which has no OID when the
    // name is empty.
    if (!n->oid.p) continue;
    const char* shortName = nullptr;
    if (mbedtls_oid_get_attr_short_name(&n->oid, &shortName) != 0 || !shortName) continue;
    if (want == shortName) return std::string(reinterpret_cast<const char*>(n->val.p), n->val.len);
  }
  return {};
}

// mbed TLS counts months from 1, so January goes on as 0.
std::shared_ptr<sys::Date> dateOf(const mbedtls_x509_time& t) {
  return sys::Date::fromTime(sys::Date::utcTime(t.year, t.mon - 1, t.day, t.hour, t.min, t.sec));
}

}  // namespace

const ClassInfo& Certificate::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Certificate>("brindle.net.Certificate")
      .constructor<>()
      .method("add", &Certificate::add)
      .method("subject", [](Certificate& c, Args a) { return c.subject(arg<Value>(a, 0)); })
      .method("issuer", [](Certificate& c, Args a) { return c.issuer(arg<Value>(a, 0)); })
      .property("commonName", &Certificate::commonName)
      .property("altNames", &Certificate::altNames)
      .property("notBefore", &Certificate::notBefore)
      .property("notAfter", &Certificate::notAfter)
      .method("next", &Certificate::next)
      .method("toString", &Certificate::toString)
      .staticMethod("fromString", [](const std::string& t) { return Certificate::fromString(t); })
      .staticMethod("loadFile", [](const std::string& p) { return Certificate::loadFile(p); })
      .staticMethod("loadPath", [](const std::string& p) { return Certificate::loadPath(p); })
      .staticMethod("loadDefaults", [] { return Certificate::loadDefaults(); })
      .build();
  return info;
}

Certificate::Certificate() : head_(emptyChain()), current_(head_.get()) {}

// Parses into head_, so new entries join the end of the chain whichever entry current_ points at.
void Certificate::add(const std::string& text) {
  // The PEM parser requires the terminating zero to be counted in the length; DER is measured by
  // its exact bytes.
  int r = isPem(text) ? mbedtls_x509_crt_parse(head_.get(), reinterpret_cast<const unsigned char*>(text.c_str()), text.size() + 1)
                      : mbedtls_x509_crt_parse_der(head_.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // A positive result counts the PEM blocks that did not parse.
  if (r != 0) throw Error("Invalid certificate: " + (r < 0 ? tlsError(r) : std::to_string(r) + " unreadable"));
}

CertificatePtr Certificate::fromString(const std::string& text) {
  auto c = std::make_shared<Certificate>();
  c->add(text);
  return c;
}

CertificatePtr Certificate::loadFile(const std::string& path) {
  auto c = std::make_shared<Certificate>();
  int r = mbedtls_x509_crt_parse_file(c->head_.get(), path.c_str());
  // Unlike add, this accepts a positive result, so a bundle with some unreadable blocks still
  // loads.
  if (r < 0) throw Error("Cannot load the certificate " + path + ": " + tlsError(r));
  if (c->head_->version == 0) throw Error("Cannot load the certificate " + path + ": no certificate in it");
  return c;
}

CertificatePtr Certificate::loadPath(const std::string& path) {
  auto c = std::make_shared<Certificate>();
  int r = mbedtls_x509_crt_parse_path(c->head_.get(), path.c_str());
  if (r < 0 || c->head_->version == 0) throw Error("Cannot load certificates from " + path);
  return c;
}

// Tries the bundle file first, then the directory; when both fail the result is null rather than
// an error.
CertificatePtr Certificate::loadDefaults() {
  try {
    return loadFile("/etc/ssl/certs/ca-certificates.crt");
  } catch (const Error&) {
  }
  try {
    return loadPath("/etc/ssl/certs");
  } catch (const Error&) {
  }
  return nullptr;
}

CertificatePtr Certificate::of(const Value& value) {
  if (value.isNull()) return nullptr;
  if (auto c = value.as<Certificate>()) return c;
  if (!value.isString()) throw Error("Not a certificate: " + value.toString());
  // A string without the PEM marker is taken as a file path, even if it holds DER bytes.
  return isPem(value.str()) ? fromString(value.str()) : loadFile(value.str());
}

const mbedtls_x509_crt& Certificate::current() const {
  // Parsing sets version to 1, 2 or 3, so 0 marks an entry that was never filled.
  if (!current_ || current_->version == 0) throw Error("The certificate is empty");
  return *current_;
}

Value Certificate::subject(const Value& field) const { return nameValue(&current().subject, field); }
Value Certificate::issuer(const Value& field) const { return nameValue(&current().issuer, field); }

std::string Certificate::commonName() const {
  Value cn = subject(Value("CN"));
  return cn.isNull() ? std::string() : cn.str();
}

std::vector<std::string> Certificate::altNames() const {
  std::vector<std::string> out;
  // The first list entry is embedded in the certificate, so without alternative names its buffer
  // is null and the loop ends at once.
  for (const mbedtls_x509_sequence* s = &current().subject_alt_names; s && s->buf.p; s = s->next) {
    // The mask drops the ASN.1 class bits: 0x82 becomes 2, a DNS name, and 0x87 becomes 7. Names
    // of other kinds are skipped.
    int tag = s->buf.tag & MBEDTLS_ASN1_TAG_VALUE_MASK;
    if (tag == MBEDTLS_X509_SAN_DNS_NAME) {
      out.emplace_back(reinterpret_cast<const char*>(s->buf.p), s->buf.len);
    } else if (tag == 7 && (s->buf.len == 4 || s->buf.len == 16)) {  // iPAddress
      char buf[INET6_ADDRSTRLEN] = "";
      inet_ntop(s->buf.len == 4 ? AF_INET : AF_INET6, s->buf.p, buf, sizeof buf);
      out.emplace_back(buf);
    }
  }
  return out;
}

std::shared_ptr<sys::Date> Certificate::notBefore() const { return dateOf(current().valid_from); }
std::shared_ptr<sys::Date> Certificate::notAfter() const { return dateOf(current().valid_to); }

CertificatePtr Certificate::next() const {
  const mbedtls_x509_crt* n = current().next;
  if (!n || n->version == 0) return nullptr;
  // Passes head_ along because n is only a borrowed link, which is freed with the chain.
  return CertificatePtr(new Certificate(head_, n));
}

std::string Certificate::toString() const {
  // Tests for emptiness itself, since subject() would throw here.
  if (!current_ || current_->version == 0) return "Certificate(empty)";
  Value s = subject(Value());
  return "Certificate(" + s.toString() + ")";
}

}  // namespace brindle::net
