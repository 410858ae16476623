#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "project/TempDir.h"
#include "stdlib/Shell.h"

namespace {

using brindle::test::shell;
using brindle::test::shellQuoted;
namespace fs = std::filesystem;

// The Debian package, from the build as it stands (packaging installs, it never rebuilds),
// installed into a fresh root with its own dpkg database, run there and removed again.
//
// The root is fresh but holds only the package: the libraries it depends on are this machine's.
// That the package would pull them on a new Debian 12 is checked on its control data: every
// dependency that dpkg-shlibdeps wrote is a package this (Debian 12) machine has in a version
// that satisfies it, which is what `apt-get install ./brindle_*.deb` resolves. A chroot would
// need a whole Debian in the root, and the tests have no network to fetch one.
TEST(Package, InstallsIntoAFreshRootRunsAProjectAndRemovesCleanly) {
#ifdef BRINDLE_SANITIZED_BUILD
  GTEST_SKIP() << "the package is made from the release build";
#endif
  if (shell("command -v cpack && command -v dpkg-shlibdeps").code != 0) GTEST_SKIP() << "no cpack or dpkg-dev";
  brindle::test::TempDir tmp;
  const fs::path dir = tmp.file("");
  auto pack = shell("cd " + shellQuoted(dir.string()) + " && cpack -G DEB -B " + shellQuoted((dir / "out").string()) +
                    " --config " + shellQuoted(std::string(BRINDLE_BUILD_DIR) + "/CPackConfig.cmake"));
  ASSERT_EQ(pack.code, 0) << pack.output;
  const std::string deb = (dir / "out" / (std::string("brindle_") + BRINDLE_VERSION + "_amd64.deb")).string();
  ASSERT_TRUE(fs::exists(deb)) << pack.output;

  // Its dependencies: the libraries it links, each satisfied on this machine.
  auto depends = shell("dpkg-deb -f " + shellQuoted(deb) + " Depends");
  ASSERT_EQ(depends.code, 0) << depends.output;
  for (const char* lib : {"libsdl2-2.0-0", "libcairo2", "liblua5.4-0", "libsqlite3-0", "libpcre2-8-0"}) {
    EXPECT_NE(depends.output.find(lib), std::string::npos) << depends.output;
  }
  std::stringstream groups(depends.output);
  std::string group;
  while (std::getline(groups, group, ',')) {
    bool satisfied = false;
    std::stringstream alternatives(group);
    std::string alternative;
    while (!satisfied && std::getline(alternatives, alternative, '|')) {
      std::stringstream words(alternative);
      std::string name, op, version;
      words >> name >> op >> version;
      auto installed = shell("dpkg-query -W -f='${Version}' " + shellQuoted(name));
      if (installed.code != 0) continue;
      if (op.empty()) {
        satisfied = true;
        continue;
      }
      op = op.substr(1);                             // "(>="
      version = version.substr(0, version.size() - 1);  // "2.35)"
      std::string relation = op == ">=" ? "ge" : op == "<=" ? "le" : op == ">>" ? "gt" : op == "<<" ? "lt" : "eq";
      satisfied = shell("dpkg --compare-versions " + shellQuoted(installed.output) + " " + relation + " " +
                        shellQuoted(version)).code == 0;
    }
    EXPECT_TRUE(satisfied) << "unsatisfied dependency:" << group;
  }

  const fs::path root = dir / "root";
  fs::create_directories(root / "var/lib/dpkg/info");
  fs::create_directories(root / "var/lib/dpkg/updates");
  std::ofstream(root / "var/lib/dpkg/status").flush();
  const std::string dpkg = "dpkg --root=" + shellQuoted(root.string()) + " --force-depends --force-not-root ";
  auto install = shell(dpkg + "--force-script-chrootless -i " + shellQuoted(deb));
  ASSERT_EQ(install.code, 0) << install.output;
  const fs::path brindle = root / "usr/bin/brindle";
  ASSERT_TRUE(fs::exists(brindle));
  EXPECT_TRUE(fs::exists(root / "usr/share/brindle/assets/fonts/DejaVuSansMono.ttf"));

  auto version = shell(shellQuoted(brindle.string()) + " --version");
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.output, std::string("brindle ") + BRINDLE_VERSION + "\n");

  // A project of the user's, with a module, run by the installed program from another folder.
  fs::create_directories(dir / "hello" / "lib");
  std::ofstream(dir / "hello" / "lib" / "words.lua") << "return { hello = 'hello from the package' }\n";
  std::ofstream(dir / "hello" / "Main.lua")
      << "print(require('/lib/words.lua').hello, Lib.Sys.version)\nLib.Media.System.exit(7)\n";
  auto ran = shell("cd / && env -u DISPLAY " + shellQuoted(brindle.string()) + " " + shellQuoted((dir / "hello").string()));
  EXPECT_EQ(ran.code, 7) << ran.output;
  EXPECT_NE(ran.output.find(std::string("hello from the package\t") + BRINDLE_VERSION), std::string::npos) << ran.output;

  auto remove = shell(dpkg + "-r brindle");
  EXPECT_EQ(remove.code, 0) << remove.output;
  EXPECT_FALSE(fs::exists(root / "usr")) << "files left behind after removal";
}

}  // namespace
