// Saving a 64 MiB export: strict decoding alone, the bytes written with write + fsync + rename
// (what any careful save costs), and the saver's whole path from the Base64 text to the renamed
// file through a scripted panel. The save should stay within 1.5x the plain write, and decoding
// at 1 GB/s or more.
//
//   export_save_bench --figures [ROUNDS]
// instead prints, per round, one line of the saver's figures as the page's call sees them: from
// the call to the panel shown and to the file written (MB/s of Base64 text), the growth of the
// peak resident memory during the save, and the longest the main loop went without a turn, beside
// the longest it went idle just before.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "modules/file_exchange/tn_document_saver.h"
#include "platform/base/data.h"
#include "platform/base/file_manager.h"
#include "platform/base/glib_ptr.h"
#include "platform/ui/scripted_panel_presenter.h"
#include "tests/support/scripted_services.h"
#include "runtime/promise.h"
#include "bench/main_loop_ticker.h"

namespace {

// The saver's services, with presenter as its panels.
runtime::HostServices servicesWith(std::shared_ptr<platform::PanelPresenter> presenter) {
  auto services = tn::testing::scriptedServices();
  services.panels = std::move(presenter);
  return services;
}

constexpr std::size_t kExportBytes = 64u << 20;

const std::vector<std::uint8_t>& exportBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> data(kExportBytes);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    return data;
  }();
  return bytes;
}

const std::string& exportText() {
  static const std::string text = [] {
    platform::GCharPtr encoded(g_base64_encode(exportBytes().data(), exportBytes().size()));
    return std::string(encoded.get());
  }();
  return text;
}

// A folder for the files written, in the system's temporary directory (a disk, not memory, on
// most systems; TMPDIR picks another).
const std::string& folder() {
  static const std::string path = [] {
    platform::GCharPtr made(g_dir_make_tmp("tn-export-bench-XXXXXX", nullptr));
    return std::string(made ? made.get() : "/tmp");
  }();
  return path;
}

void BM_DecodeExport(benchmark::State& state) {
  const std::string& text = exportText();
  for (auto _ : state) {
    auto decoded = platform::base64DecodeStrict(text);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kExportBytes));
}

// The floor: the same bytes to a temporary file, flushed, renamed into place.
void BM_WriteFsyncRename(benchmark::State& state) {
  const auto& bytes = exportBytes();
  const std::string path = folder() + "/plain.bin";
  const std::string temporary = folder() + "/.plain.bin.tmp";
  for (auto _ : state) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(temporary.c_str(), path.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kExportBytes));
}

// The saver's own path: options with the Base64 text in, decoded, a scripted panel answered, the
// bytes written atomically, the promise settled. The text is copied into the options outside the
// timing, as the page hands over a string of its own.
void BM_SaveExport(benchmark::State& state) {
  auto presenter = std::make_shared<platform::ScriptedPanelPresenter>();
  auto saver = std::make_shared<TNDocumentSaver>();
  saver->setServices(servicesWith(presenter));
  const std::string path = folder() + "/export.bin";
  for (auto _ : state) {
    state.PauseTiming();
    runtime::Value options{{"base64Data", exportText()}, {"extension", "bin"}};
    platform::ScriptedPanelAnswers::shared().enqueue({platform::PanelAnswer::Response::Ok, path, std::nullopt});
    std::optional<runtime::Settlement> settled;
    auto promise = runtime::makePromise([&](runtime::Settlement s) { settled = std::move(s); });
    state.ResumeTiming();
    saver->save(std::move(options), promise.resolve, promise.reject);
    while (!settled) g_main_context_iteration(nullptr, TRUE);
    if (!std::holds_alternative<runtime::Value>(*settled)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kExportBytes));
}

BENCHMARK(BM_DecodeExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteFsyncRename)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveExport)->Unit(benchmark::kMillisecond)->UseRealTime();

// A /proc/self/status figure in KiB.
long statusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(key) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

// One save of the 64 MiB export with its figures on one line; false when it failed.
bool figuresOnce(TNDocumentSaver& saver, platform::ScriptedPanelPresenter& presenter, const std::string& path) {
  using Clock = std::chrono::steady_clock;
  // The page's own string, made before the call as the engine makes it.
  runtime::Value options{{"base64Data", exportText()}, {"extension", "bin"}};
  platform::ScriptedPanelAnswers::shared().enqueue({platform::PanelAnswer::Response::Ok, path, std::nullopt});
  std::optional<Clock::time_point> shown;
  presenter.setObserver([&](const platform::PanelSettings&) { shown = Clock::now(); });
  std::optional<runtime::Settlement> settled;
  auto promise = runtime::makePromise([&](runtime::Settlement s) { settled = std::move(s); });

  const double idleMs = MainLoopTicker::idleLongestGapMs();
  std::ofstream("/proc/self/clear_refs") << "5";  // peak resident memory from here on
  const long before = statusKiB("VmRSS");
  MainLoopTicker ticker;
  const auto start = Clock::now();
  saver.save(std::move(options), promise.resolve, promise.reject);
  while (!settled) g_main_context_iteration(nullptr, TRUE);
  const auto written = Clock::now();
  const double stallMs = ticker.longestGapMs();
  const long growthKiB = statusKiB("VmHWM") - before;
  presenter.setObserver(nullptr);
  if (!shown || !std::holds_alternative<runtime::Value>(*settled)) return false;

  const auto ms = [&](Clock::time_point end) { return std::chrono::duration<double, std::milli>(end - start).count(); };
  const double text = static_cast<double>(exportText().size());
  std::printf("export 64 MiB: call to panel %.1f ms %.0f MB/s, call to written %.1f ms %.0f MB/s, "
              "peak RSS growth %.1f MiB, longest main-loop gap %.1f ms (idle %.1f ms)\n",
              ms(*shown), text / ms(*shown) / 1e3, ms(written), text / ms(written) / 1e3,
              static_cast<double>(growthKiB) / 1024, stallMs, idleMs);
  return true;
}

int figures(int rounds) {
  auto presenter = std::make_shared<platform::ScriptedPanelPresenter>();
  auto saver = std::make_shared<TNDocumentSaver>();
  saver->setServices(servicesWith(presenter));
  (void)exportText();
  bool ok = true;
  for (int i = 0; i < rounds && ok; ++i) ok = figuresOnce(*saver, *presenter, folder() + "/export.bin");
  (void)platform::FileManager::defaultManager().remove(folder());
  if (!ok) std::fprintf(stderr, "the save failed\n");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--figures") == 0) return figures(argc > 2 ? std::atoi(argv[2]) : 3);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)platform::FileManager::defaultManager().remove(folder());
  return 0;
}
