// Building a template against executing it, on a directory listing page of the size a web
// server renders: a template is built once and executed for every request.
#include <benchmark/benchmark.h>

#include <string>

#include "core/Array.h"
#include "core/Record.h"
#include "util/Template.h"

namespace {

using namespace brindle;

// The first ::end:: closes the loop over directories and the loop over files opens right behind
// it. The key `path` occurs both at the top of the context and in each entry.
const char* const kListing = R"(<!DOCTYPE html>
<html><head><title>::address:: ::path::</title></head>
<body><h1>Index of ::path::</h1>
<table>
::foreach dirs::<tr><td><a href="::path::/">::name::/</a></td><td>::items:: items</td><td>::modified::</td></tr>
::end::::foreach files::<tr><td><a href="::path::">::name::</a></td><td>::size::</td><td>::modified::</td></tr>
::end::</table>
::if !dirs && !files::<p>Empty</p>::end::
<address>::address::</address></body></html>
)";

// 10 directories and 100 files.
Value listingContext() {
  auto dirs = Array::make(), files = Array::make();
  for (int i = 0; i < 10; ++i) {
    std::string name = "dir" + std::to_string(i);
    // The keys must match the names used in the loop body: directories carry `items`, files carry
    // `size`.
    dirs->push(Record::make(
        {{"name", name}, {"path", name}, {"modified", "2026-12-21 09:24:55"}, {"items", i}}));
  }
  for (int i = 0; i < 100; ++i) {
    std::string name = "file" + std::to_string(i) + ".html";
    // Sizes alternate between numbers and strings, so both kinds of value get rendered: file 3 has
    // the integer 30, file 4 the string "4KB".
    files->push(Record::make({{"name", name},
                              {"path", name},
                              {"modified", "2026-12-21 09:24:55"},
                              {"size", i % 2 ? Value(i * 10) : Value(std::to_string(i) + "KB")}}));
  }
  return Record::make({{"address", "Lua Server 127.0.0.1:2000"},
                       {"path", "/docs/"},
                       {"dirs", dirs},
                       {"files", files}});
}

// Each round constructs and destroys a whole Template, so the time includes freeing it.
void Template_Build(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Template(kListing));
}
BENCHMARK(Template_Build);

void Template_ExecuteListing(benchmark::State& state) {
  // Template and context are made once, outside the loop, so that only execution and the page
  // string's lifetime are timed.
  Template t(kListing);
  Value ctx = listingContext();
  size_t bytes = 0;
  for (auto _ : state) {
    std::string page = t.execute(ctx);
    bytes = page.size();
    benchmark::DoNotOptimize(page);
  }
  // A plain counter, neither summed nor divided by time: the size of the last page rendered.
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(Template_ExecuteListing);

}  // namespace
