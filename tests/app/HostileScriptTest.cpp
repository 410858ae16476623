#include <gtest/gtest.h>

#include "app/ProjectRun.h"

namespace test {
namespace {

// Scripts that once crashed the runtime, found by the fuzzers and cut down to what matters.
// Each ends itself with exit code 0 when the runtime behaved; under the sanitizer build a
// report also fails the case.
TEST(HostileScript, MinimisedFindingsRunToTheirOwnEnd) {
  const char* const projects[] = {
      "jpeg_tables",           // a Huffman table of more symbols than a table holds
      "jpeg_undefined_table",  // scans that use a Huffman table never defined
      "date_range",            // calendar fields far out of range
      "png_chunk_length",      // a PNG data chunk longer than the file
      "jpeg_dc_overflow",      // DC predictions of a progressive JPEG past the range of an int
  };
  for (const char* project : projects) {
    ProjectRun run(project);
    EXPECT_EQ(run.run(30), 0) << project << ":\n" << run.output();
    EXPECT_EQ(run.output().find("Sanitizer"), std::string::npos) << project << ":\n" << run.output();
  }
}

}  // namespace
}  // namespace test
