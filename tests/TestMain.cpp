#include <gtest/gtest.h>

#include "lua_api/LibModules.h"

// The suite's entry: the `Lib` modules are installed as the boot installs them.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  brindle::api::LibModules::install();
  return RUN_ALL_TESTS();
}
