// Net.Http downloading one URL in place (as on a script thread), without the Lua boundary:
// the URL comes from BRINDLE_BENCH_HTTP_URL, which bench/http_vs_curl.py sets; without it the
// benchmark is skipped.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "core/Function.h"
#include "stdlib/net/Http.h"
#include "util/HttpTransfer.h"

namespace {

void BM_NetHttpDownload(benchmark::State& state) {
  const char* url = std::getenv("BRINDLE_BENCH_HTTP_URL");
  if (!url) return state.SkipWithError("BRINDLE_BENCH_HTTP_URL is not set");
  size_t bytes = 0;
  for (auto _ : state) {
    auto http = std::make_shared<brindle::net::Http>(url);
    http->blocking = true;
    http->request(false);
    bytes += http->responseData.str().size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_NetHttpDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// The transfer alone, its bytes thrown away as curl -o /dev/null does.
void BM_HttpTransferDiscard(benchmark::State& state) {
  const char* url = std::getenv("BRINDLE_BENCH_HTTP_URL");
  if (!url) return state.SkipWithError("BRINDLE_BENCH_HTTP_URL is not set");
  size_t bytes = 0;
  for (auto _ : state) {
    brindle::HttpTransfer t;
    t.onData = [&bytes](const char*, size_t n) {
      bytes += n;
      return true;
    };
    brindle::HttpTransfer::Request r;
    r.url = url;
    t.run(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_HttpTransferDiscard)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
