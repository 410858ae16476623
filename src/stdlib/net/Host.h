#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Object.h"

namespace brindle::net {

// One network address with its length, IPv4 or IPv6.
struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;

  int family() const noexcept { return storage.ss_family; }
  const sockaddr* sa() const noexcept { return reinterpret_cast<const sockaddr*>(&storage); }
  // The numeric text of the address ("127.0.0.1", "::1").
  std::string text() const;
  int port() const;
  void setPort(int port);
};

// A host name resolved to its network addresses (getaddrinfo), IPv4 and IPv6, in the order the
// resolver gives them. `ip` is the first IPv4 address as an integer (0 when there is none).
class Host : public Object {
  BRINDLE_OBJECT
 public:
  // Resolves `name`, a host name or a numeric address; "Unresolved host" when it has none.
  explicit Host(const std::string& name);
  // A host that stands for one known address (the peer or the local end of a socket).
  explicit Host(const Address& address);

  const std::string& host() const noexcept { return host_; }
  int64_t ip() const noexcept;
  // The numeric text of the first address.
  std::string address() const { return addresses_.front().text(); }
  bool isIPv6() const noexcept { return addresses_.front().family() == AF_INET6; }
  const std::vector<Address>& addresses() const noexcept { return addresses_; }
  // The name the resolver gives for the first address; an error when it has none.
  std::string reverse() const;
  std::string toString() const override { return address(); }

  // The name of this machine.
  static std::string localhost();
  // The addresses to bind to for `name`: "", "*" and "0.0.0.0" are every IPv4 interface, "::"
  // every interface of either family.
  static std::vector<Address> resolve(const std::string& name, bool passive);
  // The addresses of a numeric address, at once; false when `name` is a name.
  static bool resolveNumeric(const std::string& name, std::vector<Address>& out);

  // A name being resolved on a thread of its own, so that the caller can stop waiting for it
  // when its time-out runs out (getaddrinfo itself cannot be interrupted): the thread finishes
  // on its own and drops the answer if nobody wants it any more.
  class Lookup {
   public:
    static std::shared_ptr<Lookup> start(const std::string& name);
    // Waits up to `ms` milliseconds (0: not at all); true once the answer is there.
    bool wait(int64_t ms);
    // The answer, once `wait` said it is there.
    const std::vector<Address>& addresses() const noexcept { return addresses_; }
    const std::string& name() const noexcept { return name_; }

   private:
    std::string name_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::vector<Address> addresses_;
  };

  // The resolver that every lookup calls: getaddrinfo's signature and answers. Replaceable for
  // the whole process (a test stands in a slow one); set it before any lookup runs.
  using Resolver = std::function<int(const char*, const addrinfo*, addrinfo**)>;
  static Resolver& resolver();

 private:
  std::string host_;
  std::vector<Address> addresses_;
};

using HostPtr = std::shared_ptr<Host>;

}  // namespace brindle::net
