// Strict Base64 decoding throughput. An export of 256 MiB must decode in well under a second.
#include "platform/base/data.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <string>

namespace {

// Fills the buffer with (i * 131 + (i >> 8)) truncated to a byte, so byte values vary and the
// pattern shifts every 256 bytes. GLib then encodes it as padded standard Base64, which both
// benchmarks treat as valid input and report an error if rejected.
std::string encodedOf(std::size_t decodedBytes) {
  std::string data(decodedBytes, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + (i >> 8));
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(data.data()), data.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

void BM_Base64DecodeStrict(benchmark::State& state) {
  const std::string text = encodedOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto decoded = platform::base64DecodeStrict(text);
    benchmark::DoNotOptimize(decoded);
    if (!decoded) state.SkipWithError("decoding failed");
  }
  // Throughput is counted in decoded bytes (range), not in the encoded text, which is about 4/3
  // longer.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The sizes are 4 KiB, 1 MiB and 256 MiB of decoded data.
BENCHMARK(BM_Base64DecodeStrict)->Arg(4 << 10)->Arg(1 << 20)->Arg(256 << 20)->Unit(benchmark::kMillisecond);

// The check an export's text gets before its save panel, without decoding.
void BM_Base64IsStrict(benchmark::State& state) {
  const std::string text = encodedOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const bool strict = platform::base64IsStrict(text);
    benchmark::DoNotOptimize(strict);
    if (!strict) state.SkipWithError("check failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_Base64IsStrict)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
