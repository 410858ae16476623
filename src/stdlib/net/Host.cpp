/*
 * Turns host names and numeric addresses into lists of socket addresses, and those back into text
 * and names. A Host fills its list on construction and throws when a name yields nothing, so its
 * accessors take the first entry unchecked. Name lookups go through the replaceable resolver(),
 * while resolveNumeric calls getaddrinfo directly. A Lookup runs the same resolve on a detached
 * thread and publishes the answer under its mutex, so callers wait first and read the addresses
 * afterwards.
 */
#include "stdlib/net/Host.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "core/ClassBuilder.h"
#include "core/Error.h"

namespace brindle::net {

std::string Address::text() const {
  // Starts empty, so an address of another family gives "".
  char buf[INET6_ADDRSTRLEN] = "";
  if (family() == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, buf, sizeof buf);
  } else if (family() == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

int Address::port() const {
  if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
  if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
  return 0;
}

// The cast keeps the low 16 bits, so only 0 to 65535 is stored as given. Another family is left
// untouched.
void Address::setPort(int port) {
  auto p = htons(static_cast<uint16_t>(port));
  if (family() == AF_INET) reinterpret_cast<sockaddr_in*>(&storage)->sin_port = p;
  if (family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port = p;
}

const ClassInfo& Host::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Host>("brindle.net.Host")
      .constructor([](Args a) -> ObjectPtr {
        if (a.empty() || a[0].isNull()) throw Error("Host: no host name");
        return std::make_shared<Host>(arg<std::string>(a, 0));
      })
      .property("host", [](Host& h) { return h.host(); })
      .property("ip", &Host::ip)
      .property("address", &Host::address)
      .property("isIPv6", &Host::isIPv6)
      .property("addresses", [](Host& h) {
        std::vector<std::string> out;
        for (const Address& a : h.addresses()) out.push_back(a.text());
        return out;
      })
      .method("reverse", &Host::reverse)
      .method("toString", &Host::toString)
      .staticMethod("localhost", [] { return Host::localhost(); })
      .build();
  return info;
}

namespace {

// Appends to `out` in list order, skipping other families and addresses already there. Entries are
// copied, so the caller may free the list afterwards.
void collect(addrinfo* list, std::vector<Address>& out) {
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    // Bounds the copy below to the size of `storage`.
    if (ai->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address a;
    std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
    a.length = ai->ai_addrlen;
    bool seen = false;
    for (const Address& b : out) seen = seen || (b.length == a.length && std::memcmp(&b.storage, &a.storage, a.length) == 0);
    if (!seen) out.push_back(a);
  }
}

}  // namespace

// Whatever a replacement returns is released with freeaddrinfo by resolve, so its list has to be
// one that freeaddrinfo accepts.
Host::Resolver& Host::resolver() {
  static Resolver r = [](const char* name, const addrinfo* hints, addrinfo** out) {
    return ::getaddrinfo(name, nullptr, hints, out);
  };
  return r;
}

bool Host::resolveNumeric(const std::string& name, std::vector<Address>& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* list = nullptr;
  if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return false;
  collect(list, out);
  freeaddrinfo(list);
  return true;
}

std::shared_ptr<Host::Lookup> Host::Lookup::start(const std::string& name) {
  auto lookup = std::make_shared<Lookup>();
  lookup->name_ = name;
  // The thread's own shared pointer keeps the Lookup alive after the caller has dropped it.
  std::thread([lookup] {
    // Resolved before the lock is taken; otherwise `wait` would block on the mutex past its
    // time-out.
    std::vector<Address> found = resolve(lookup->name_, false);
    std::lock_guard lock(lookup->mutex_);
    lookup->addresses_ = std::move(found);
    lookup->finished_ = true;
    lookup->done_.notify_all();
  }).detach();
  return lookup;
}

bool Host::Lookup::wait(int64_t ms) {
  std::unique_lock lock(mutex_);
  // The predicate covers an answer that came before the wait, and spurious wake-ups. A failed
  // lookup also finishes: true with an empty list.
  return done_.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return finished_; });
}

// Failure is an empty list, not an exception; the constructor turns that into an error.
std::vector<Address> Host::resolve(const std::string& name, bool passive) {
  std::vector<Address> out;
  std::string target = name;
  if (passive && (target.empty() || target == "*")) target = "0.0.0.0";
  if (target.empty()) return out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (passive) hints.ai_flags |= AI_PASSIVE;
  addrinfo* list = nullptr;
  if (resolver()(target.c_str(), &hints, &list) != 0) return out;
  collect(list, out);
  freeaddrinfo(list);
  return out;
}

Host::Host(const std::string& name) : host_(name), addresses_(resolve(name, false)) {
  if (addresses_.empty()) throw Error("Unresolved host");
}

Host::Host(const Address& address) : host_(address.text()), addresses_{address} {}

int64_t Host::ip() const noexcept {
  for (const Address& a : addresses_) {
    if (a.family() == AF_INET) return ntohl(reinterpret_cast<const sockaddr_in*>(&a.storage)->sin_addr.s_addr);
  }
  return 0;
}

std::string Host::reverse() const {
  char name[NI_MAXHOST];
  const Address& a = addresses_.front();
  // NI_NAMEREQD makes a missing name an error instead of returning the numeric text.
  if (getnameinfo(a.sa(), a.length, name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0)
    throw Error("Unresolved address: " + a.text());
  return name;
}

std::string Host::localhost() {
  char name[HOST_NAME_MAX + 1] = "";
  if (gethostname(name, sizeof name) != 0) return "localhost";
  // A truncated name may come back without its terminator.
  name[HOST_NAME_MAX] = '\0';
  return name;
}

}  // namespace brindle::net
