#pragma once

#include <mbedtls/x509_crt.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Object.h"
#include "stdlib/Date.h"

namespace brindle::net {

class Certificate;
using CertificatePtr = std::shared_ptr<Certificate>;

// A chain of X.509 certificates (mbed TLS). The object stands for one certificate of the chain:
// the first one, or the one that `next` walked to. Every object of a chain shares it.
class Certificate : public Object {
  BRINDLE_OBJECT
 public:
  Certificate();

  // PEM text (one or more certificates) or the DER bytes of one.
  static CertificatePtr fromString(const std::string& text);
  // A PEM or DER file, or every certificate file of a folder.
  static CertificatePtr loadFile(const std::string& path);
  static CertificatePtr loadPath(const std::string& path);
  // The system's trusted roots ("/etc/ssl/certs/ca-certificates.crt", or the folder
  // "/etc/ssl/certs"), or null when neither can be read.
  static CertificatePtr loadDefaults();
  // A certificate from a value: a Certificate, PEM text, or the path of a file; null for null.
  static CertificatePtr of(const Value& value);

  // Adds the certificates of PEM text or DER bytes to the end of the chain.
  void add(const std::string& text);

  // The value of one attribute of the subject or issuer name ("CN", "O", "C", ...), or the
  // whole name ("CN=a, O=b") when `field` is null. Null when the name lacks the attribute.
  Value subject(const Value& field) const;
  Value issuer(const Value& field) const;
  std::string commonName() const;
  // The DNS names and IP addresses of the subject alternative name extension.
  std::vector<std::string> altNames() const;
  std::shared_ptr<sys::Date> notBefore() const;
  std::shared_ptr<sys::Date> notAfter() const;
  // The next certificate of the chain, or null.
  CertificatePtr next() const;
  std::string toString() const override;

  // The whole chain, for the TLS configuration.
  mbedtls_x509_crt* chain() const noexcept { return head_.get(); }

 private:
  Certificate(std::shared_ptr<mbedtls_x509_crt> head, const mbedtls_x509_crt* current)
      : head_(std::move(head)), current_(current) {}
  const mbedtls_x509_crt& current() const;

  std::shared_ptr<mbedtls_x509_crt> head_;
  const mbedtls_x509_crt* current_;
};

}  // namespace brindle::net
