// tn-headless: the runtime with every registered module and no display, driven by JSON lines on
// standard input; results, events and errors leave as JSON lines on standard output.
//
//   tn-headless [--resources DIR] [--downloads DIR]
//   tn-headless --list-modules      prints the modules, methods, events and view components, one JSON value

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/bundle.h"
#include "platform/base/dispatch_queue.h"
#include "platform/base/file_manager.h"
#include "platform/ui/scripted_panel_presenter.h"
#include "platform/ui/workspace.h"
#include "runtime/runtime.h"
#include "tools/tn-headless/headless_driver.h"

namespace {

constexpr std::chrono::milliseconds kTeardownBound{2000};
constexpr const char* kUsage = "usage: tn-headless [--resources DIR] [--downloads DIR] | --list-modules\n";

struct Options {
  std::optional<std::string> resources;
  std::optional<std::string> downloads;
  bool listModules = false;
};

// None when the command line is not one we know.
std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--list-modules") {
      options.listModules = true;
      continue;
    }
    std::optional<std::string>* slot = nullptr;
    std::string_view name = arg.substr(0, arg.find('='));
    if (name == "--resources") slot = &options.resources;
    if (name == "--downloads") slot = &options.downloads;
    if (!slot) return std::nullopt;
    if (name.size() < arg.size()) {
      *slot = std::string(arg.substr(name.size() + 1));
    } else if (i + 1 < argc) {
      *slot = argv[++i];
    } else {
      return std::nullopt;
    }
    if ((*slot)->empty()) return std::nullopt;
  }
  return options;
}

void writeLine(const runtime::Value& value) {
  // Strings from modules may hold bytes that are not UTF-8; replace them rather than fail.
  std::string line = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Splits standard input into lines for the driver. Main thread.
class LineReader {
 public:
  explicit LineReader(tn::headless::HeadlessDriver& driver) : driver_(driver) {}

  // Reads what is there; false at end of input or on a read error.
  bool readAvailable() {
    char buffer[65536];
    ssize_t count;
    do {
      count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (count <= 0) {
      if (!pending_.empty()) driver_.handleLine(pending_);
      pending_.clear();
      return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(count));
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
      driver_.handleLine(std::string_view(pending_).substr(start, end - start));
      if (driver_.finished()) break;
    }
    pending_.erase(0, start);
    return true;
  }

 private:
  tn::headless::HeadlessDriver& driver_;
  std::string pending_;  // the start of a line whose end has not arrived
};

}  // namespace

int main(int argc, char** argv) {
  // Two modules under one name stop the program before it reads a line.
  runtime::exitIfRegistrationsConflict();
  const auto options = parseOptions(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The services, built here once: panels answer from the `panel` lines (a panel with no answer
  // queued is cancelled), opens from the `workspace` lines; the folders are the command line's.
  auto bundle = options->resources ? platform::Bundle::atPath(*options->resources) : platform::Bundle::main();
  auto files = std::make_shared<platform::FileManager>();
  if (options->downloads) files->setDownloadsDirectoryOverride(*options->downloads);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  auto driver = std::make_unique<tn::headless::HeadlessDriver>(
      writeLine, std::make_shared<platform::ScriptedPanelPresenter>(), std::make_shared<platform::ScriptedWorkspace>(),
      std::move(bundle), std::move(files));
  driver->setFinishHandler([loop] { g_main_loop_quit(loop); });
  if (options->listModules) {
    writeLine(driver->moduleCatalog());
    driver->tearDown(kTeardownBound);
    std::_Exit(0);
  }

  LineReader reader(*driver);
  std::shared_ptr<platform::ReadSource> input;
  input = platform::ReadSource::create(STDIN_FILENO, platform::DispatchQueue::main(), [&] {
    if (!reader.readAvailable()) {
      input->cancel();
      driver->endOfInput();
    }
  });

  if (!driver->finished()) g_main_loop_run(loop);
  input->cancel();
  // Modules release what they hold (sockets, temporary files) before the program ends, within a
  // bound, as the desktop program does when it quits.
  driver->tearDown(kTeardownBound);
  std::fflush(stdout);
  // A module still busy on its own queue past the bound is left behind; leave without running
  // static destructors underneath those threads.
  std::_Exit(0);
}
