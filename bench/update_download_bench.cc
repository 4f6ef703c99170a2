// A large update image downloaded by the update module from a server on 127.0.0.1, timed against
// the curl program fetching the same file in the same run, with a progress listener attached.
// The module flushes the image to disk before it opens it, so the fair reference is curl -o
// followed by a flush of the same file (fsync); plain curl -o is printed too. Also prints the
// longest the main loop went without a turn (a 5 ms ticker) while the module downloaded, beside
// the longest it went idle just before. A further run gives the module the image's SHA-256, checked
// as the bytes are written, against curl -o, the flush and the sha256sum program after it. A last
// one runs the module with a publisher's key in its Info.json and the image's minisign signature,
// checked before the request and, as the bytes are written, after it, against curl -o, the flush
// and `minisign -V` of the same file.
//
//   update_download_bench [MiB] [rounds]     (default: 512 MiB, 3 rounds; the best round counts)

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/main_loop_ticker.h"
#include "modules/app_update/app_update.h"
#include "platform/base/bundle.h"
#include "platform/base/file_manager.h"
#include "platform/base/glib_ptr.h"
#include "platform/ui/workspace.h"
#include "runtime/module_registry.h"
#include "runtime/runtime.h"
#include "runtime/scripted_transport.h"
#include "tests/support/http_test_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/minisign_key.h"
#include "tests/support/scripted_services.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Seconds the curl program takes for url into path, or a negative number when it failed.
double curlOnce(const std::string& url, const std::string& path) {
  const std::string quiet = "-s";
  std::vector<char*> argv = {const_cast<char*>("curl"), const_cast<char*>(quiet.c_str()),
                             const_cast<char*>("-o"), const_cast<char*>(path.c_str()),
                             const_cast<char*>(url.c_str()), nullptr};
  gint status = 0;
  const auto start = Clock::now();
  const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                    nullptr, &status, nullptr);
  const double elapsed = seconds(Clock::now() - start);
  return ran && g_spawn_check_wait_status(status, nullptr) ? elapsed : -1;
}

// Seconds an fsync of the file at path takes, or a negative number when it failed.
double flushOnce(const std::string& path) {
  const auto start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int result = ::fsync(fd);
  ::close(fd);
  return result == 0 ? seconds(Clock::now() - start) : -1;
}

// Seconds the sha256sum program takes over path, with the digest it printed; a negative number when
// it failed.
double sha256sumOnce(const std::string& path, std::string& digest) {
  std::vector<char*> argv = {const_cast<char*>("sha256sum"), const_cast<char*>(path.c_str()), nullptr};
  gchar* output = nullptr;
  gint status = 0;
  const auto start = Clock::now();
  const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &output,
                                    nullptr, &status, nullptr);
  const double elapsed = seconds(Clock::now() - start);
  platform::GCharPtr owned(output);
  if (!ran || !g_spawn_check_wait_status(status, nullptr) || !output) return -1;
  digest = std::string(output).substr(0, 64);
  return digest.size() == 64 ? elapsed : -1;
}

// Seconds `minisign -V` takes to verify the file at path with its signature, or a negative number
// when it failed or did not verify.
double minisignVerifyOnce(const std::string& path, const std::string& signaturePath, const std::string& publicKeyPath) {
  std::vector<char*> argv = {const_cast<char*>("minisign"), const_cast<char*>("-V"), const_cast<char*>("-q"),
                             const_cast<char*>("-p"), const_cast<char*>(publicKeyPath.c_str()),
                             const_cast<char*>("-x"), const_cast<char*>(signaturePath.c_str()),
                             const_cast<char*>("-m"), const_cast<char*>(path.c_str()), nullptr};
  gint status = 0;
  const auto start = Clock::now();
  const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                    nullptr, &status, nullptr);
  const double elapsed = seconds(Clock::now() - start);
  return ran && g_spawn_check_wait_status(status, nullptr) ? elapsed : -1;
}

// Where the module saves: the run's own folder.
const auto benchFiles = std::make_shared<platform::FileManager>();

struct ModuleRun {
  double seconds = -1;
  std::size_t events = 0;
  double transferSeconds = -1;  // until the last progress event reached the page
  double longestGapMs = -1;     // the main loop's longest time without a turn
};

// bundle: the information keys the module reads (the update key); none: the build's own.
ModuleRun moduleOnce(const std::string& url, const runtime::Value& options,
                     std::shared_ptr<platform::Bundle> bundle = nullptr) {
  runtime::ModuleRegistry registry;
  registry.add(runtime::describeModule<TNAppUpdate>("TNAppUpdate"));
  auto transport = std::make_shared<runtime::ScriptedTransport>();
  auto services = tn::testing::scriptedServices();
  services.files = benchFiles;
  if (bundle) services.bundle = std::move(bundle);
  auto live = runtime::Runtime::create(transport, std::move(services), registry);
  const auto listen = transport->call("TNAppUpdate", "addListener", runtime::Value::array({"TNAppUpdateProgress"}));
  tn::testing::runMainUntil([&] { return transport->settlement(listen).has_value(); });

  auto start = Clock::now();
  auto lastEvent = start;
  transport->setFunctionCallObserver([&](const runtime::ScriptedTransport::FunctionCall&) { lastEvent = Clock::now(); });
  MainLoopTicker ticker;
  start = Clock::now();
  const auto id = transport->call("TNAppUpdate", "downloadAndOpenDmg", runtime::Value::array({url, "bench", options}));
  const bool settled =
      tn::testing::runMainUntil([&] { return transport->settlement(id).has_value(); }, std::chrono::minutes(5));
  ModuleRun run;
  run.longestGapMs = ticker.longestGapMs();
  const double elapsed = seconds(Clock::now() - start);
  if (settled && std::holds_alternative<runtime::Value>(*transport->settlement(id))) run.seconds = elapsed;
  run.events = transport->events().size();
  run.transferSeconds = seconds(lastEvent - start);
  live->invalidateAndWait(std::chrono::seconds(2));
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 512;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::uint64_t size = mebibytes * 1024 * 1024;

  platform::GCharPtr made(g_dir_make_tmp("tn-update-bench-XXXXXX", nullptr));
  const std::string folder = made.get();
  benchFiles->setDownloadsDirectoryOverride(folder);

  // A publisher's key in the signed runs' Info.json; the image is signed once it is first fetched.
  tn::testing::MinisignKey key;
  if (!key.made()) {
    std::fprintf(stderr, "no key pair: %s\n", key.failure().c_str());
    return 1;
  }
  const std::string bundleFolder = folder + "/share";
  g_mkdir_with_parents(bundleFolder.c_str(), 0755);
  const std::string info = runtime::Value{{"TNUpdatePublicKey", key.publicKeyLine()}}.dump();
  if (!g_file_set_contents((bundleFolder + "/Info.json").c_str(), info.c_str(), -1, nullptr)) return 1;
  const auto signedBundle = platform::Bundle::atPath(bundleFolder);
  const std::string signaturePath = folder + "/curl.bin.minisig";
  std::string signature;

  tn::testing::HttpTestServer server;
  server.route("/image.dmg", {.size = size});
  const std::string url = server.url("/image.dmg");

  double bestCurl = 1e9;
  double bestCurlFlushed = 1e9;
  double bestCurlChecked = 1e9;
  ModuleRun bestModule{1e9, 0, 1e9};
  double bestModuleChecked = 1e9;
  double bestCurlVerified = 1e9;
  double bestModuleSigned = 1e9;
  double bestTransfer = 1e9;
  double longestGapMs = 0;
  for (int round = 0; round < rounds; ++round) {
    const double curl = curlOnce(url, folder + "/curl.bin");
    const double flush = curl < 0 ? -1 : flushOnce(folder + "/curl.bin");
    const double idleGapMs = MainLoopTicker::idleLongestGapMs();
    std::string digest;
    const double sum = flush < 0 ? -1 : sha256sumOnce(folder + "/curl.bin", digest);
    const ModuleRun module = moduleOnce(url, nullptr);
    const ModuleRun checked = sum < 0 ? ModuleRun{} : moduleOnce(url, runtime::Value{{"sha256", digest}});
    if (signature.empty() && flush >= 0) {
      // Untimed: the publisher signs once; the version is the one moduleOnce asks for.
      signature = key.signFile(folder + "/curl.bin", {"-t", "version:bench"}, signaturePath).value_or("");
    }
    const double verify =
        signature.empty() ? -1 : minisignVerifyOnce(folder + "/curl.bin", signaturePath, key.publicKeyPath());
    const ModuleRun signedRun =
        verify < 0 ? ModuleRun{} : moduleOnce(url, runtime::Value{{"signature", signature}}, signedBundle);
    std::printf("round %d: curl -o %.3f s + flush %.3f s, module %.3f s (transfer %.3f s, then flushed, named and "
                "opened), %zu events, longest main-loop gap %.1f ms (idle %.1f ms)\n",
                round + 1, curl, flush, module.seconds, module.transferSeconds, module.events, module.longestGapMs,
                idleGapMs);
    std::printf("round %d: sha256sum %.3f s, module with sha256 %.3f s\n", round + 1, sum, checked.seconds);
    std::printf("round %d: minisign -V %.3f s, module with signature %.3f s\n", round + 1, verify, signedRun.seconds);
    if (curl < 0 || flush < 0 || sum < 0 || module.seconds < 0 || checked.seconds < 0 || verify < 0 ||
        signedRun.seconds < 0) {
      std::fprintf(stderr, "a download failed\n");
      return 1;
    }
    bestCurl = std::min(bestCurl, curl);
    bestCurlFlushed = std::min(bestCurlFlushed, curl + flush);
    bestCurlChecked = std::min(bestCurlChecked, curl + flush + sum);
    if (module.seconds < bestModule.seconds) bestModule = module;
    bestModuleChecked = std::min(bestModuleChecked, checked.seconds);
    bestCurlVerified = std::min(bestCurlVerified, curl + flush + verify);
    bestModuleSigned = std::min(bestModuleSigned, signedRun.seconds);
    bestTransfer = std::min(bestTransfer, module.transferSeconds);
    longestGapMs = std::max(longestGapMs, module.longestGapMs);
    (void)platform::FileManager::defaultManager().remove(folder + "/curl.bin");
  }
  const double mib = static_cast<double>(mebibytes);
  std::printf("size %llu MiB\n", static_cast<unsigned long long>(mebibytes));
  std::printf("curl -o: %.1f MiB/s\n", mib / bestCurl);
  std::printf("curl -o + flush: %.1f MiB/s\n", mib / bestCurlFlushed);
  std::printf("module:  %.1f MiB/s, %.0f progress events/s\n", mib / bestModule.seconds,
              static_cast<double>(bestModule.events) / bestModule.seconds);
  std::printf("ratio module/curl: %.2f (transfer alone, before the image is flushed and named: %.2f)\n",
              bestCurl / bestModule.seconds, bestCurl / bestTransfer);
  std::printf("ratio module/curl+flush: %.2f\n", bestCurlFlushed / bestModule.seconds);
  std::printf("curl -o + flush + sha256sum: %.1f MiB/s\n", mib / bestCurlChecked);
  std::printf("module with sha256: %.1f MiB/s\n", mib / bestModuleChecked);
  std::printf("ratio module with sha256/curl+flush+sha256sum: %.2f\n", bestCurlChecked / bestModuleChecked);
  std::printf("curl -o + flush + minisign -V: %.1f MiB/s\n", mib / bestCurlVerified);
  std::printf("module with signature: %.1f MiB/s\n", mib / bestModuleSigned);
  std::printf("ratio module with signature/curl+flush+minisign: %.2f\n", bestCurlVerified / bestModuleSigned);
  std::printf("longest main-loop gap: %.1f ms\n", longestGapMs);
  (void)platform::FileManager::defaultManager().remove(folder);
  return 0;
}
