#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/Error.h"
#include "project/TempDir.h"
#include "stdlib/Shell.h"
#include "stdlib/net/Socket.h"

extern char** environ;

namespace brindle::test {

// A certificate authority made with openssl for the tests, with certificates it signed
// (EC P-256 keys, quick to make): "localhost" (also 127.0.0.1), "other.test", "expired" (for
// localhost, in 2020), and a self-signed "stranger" that no test trusts. Made once per test
// program.
class TestCa {
 public:
  static const TestCa& get() {
    static TestCa ca;
    return ca;
  }
  std::string path(const std::string& name) const { return dir_.file(name); }
  std::string ca() const { return path("ca.crt"); }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  TestCa() {
    const std::string d = shellQuoted(dir_.file(""));
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    std::string script = "set -e; cd " + d + "; " +
        "openssl req -x509 " + ec + " -keyout ca.key -out ca.crt -days 3 -subj '/CN=Brindle Test CA' "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign,cRLSign; " +
        sign("localhost", "DNS:localhost,IP:127.0.0.1", ec) + sign("other.test", "DNS:other.test", ec) +
        "openssl req -x509 " + ec + " -keyout stranger.key -out stranger.crt -days 3 -subj '/CN=localhost' "
        "-addext subjectAltName=DNS:localhost; " +
        // "expired": localhost, valid for one day of 2020 (only `openssl ca` takes dates).
        "openssl req " + ec + " -keyout expired.key -out expired.csr -subj '/CN=localhost'; "
        "touch index.txt; echo 01 > serial; "
        "printf '[ca]\\ndefault_ca=t\\n[t]\\ndatabase=index.txt\\nnew_certs_dir=.\\nserial=serial\\n"
        "default_md=sha256\\npolicy=p\\n[p]\\ncommonName=supplied\\n' > ca.cnf; "
        "openssl ca -batch -notext -config ca.cnf -cert ca.crt -keyfile ca.key -in expired.csr -out expired.crt "
        "-startdate 200101000000Z -enddate 200102000000Z";
    ShellResult r = shell("(" + script + ")");
    ok_ = r.code == 0;
    error_ = r.output;
  }
  static std::string sign(const std::string& name, const std::string& alt, const std::string& ec) {
    return "openssl req " + ec + " -keyout " + name + ".key -out " + name + ".csr -subj '/CN=" + name +
           "/O=Brindle Tests'; printf 'subjectAltName=" + alt + "\\n' > " + name + ".ext; " +
           "openssl x509 -req -in " + name + ".csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 -out " +
           name + ".crt -extfile " + name + ".ext 2>/dev/null; ";
  }
  TempDir dir_;
  bool ok_ = false;
  std::string error_;
};

// A peer program run in the background (openssl s_server), ended with the object.
class Peer {
 public:
  explicit Peer(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Peer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Whether something accepts connections on 127.0.0.1:`port` within five seconds.
  static bool listening(int port) {
    for (int i = 0; i < 100; ++i) {
      try {
        brindle::net::Socket probe;
        probe.connect(brindle::Value("127.0.0.1"), port);
        return true;
      } catch (const brindle::Error&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    return false;
  }
  // A port that was free a moment ago.
  static int freePort() {
    brindle::net::Socket s;
    s.bind(brindle::Value("127.0.0.1"), 0);
    return static_cast<int>(s.host()->get("port").toInt());
  }

 private:
  pid_t pid_ = -1;
};

}  // namespace brindle::test
