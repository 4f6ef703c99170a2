#include "app/tn_diag.h"

#include "platform/base/console_log.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/unnamed_file.h"

#include <glib.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tn::diag {

std::string describe(const nlohmann::json& value) {
  if (value.is_null()) return std::string(kNull);
  if (value.is_string()) return value.get_ref<const std::string&>();
  // Replacement: invalid UTF-8 inside a value must not make the description throw.
  const int indent = value.is_structured() ? 2 : -1;
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describe(const platform::URL& url) { return url.absoluteString(); }

std::string describe(const platform::Error& error) {
  return "Error Domain=" + error.domain + " Code=" + std::to_string(error.code) + " \"" +
         error.localizedDescription + "\"";
}

namespace {

constexpr std::string_view kFlagsAndWidth = "-+ #0123456789.";
constexpr std::string_view kLengthModifiers = "hlLqjzt";
constexpr std::string_view kConversions = "@diouxXcsfFeEgGaAp";

}  // namespace

std::string formatMessage(std::string_view format, std::span<const std::string> arguments) {
  std::string out;
  out.reserve(format.size() + 16 * arguments.size());
  std::size_t next = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    std::size_t j = i + 1;
    while (j < format.size() && kFlagsAndWidth.find(format[j]) != std::string_view::npos) ++j;
    while (j < format.size() && kLengthModifiers.find(format[j]) != std::string_view::npos) ++j;
    const bool isPlaceholder = j < format.size() && kConversions.find(format[j]) != std::string_view::npos;
    if (!isPlaceholder || next >= arguments.size()) {
      // Not a placeholder we know, or no argument left for it: keep the text as written.
      const std::size_t end = isPlaceholder ? j + 1 : j;
      out.append(format.substr(i, std::max<std::size_t>(end - i, 1)));
      i += std::max<std::size_t>(end - i, 1);
      continue;
    }
    out += arguments[next++];
    i = j + 1;
  }
  return out;
}

std::string fileLine(std::string_view message, std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char date[40];
  const std::size_t length = std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S +0000", &utc);
  std::string line(date, length);
  line += ' ';
  line.append(message);
  line += '\n';
  return line;
}

namespace {

// Creates an empty log file when nothing is at the path, by giving an empty unnamed file that
// name; a file that another process created in the meantime is kept. Failures are ignored;
// opening the file then decides.
void createIfAbsent(const char* logPath) {
  struct stat info;
  if (::lstat(logPath, &info) == 0 || errno != ENOENT) return;
  const platform::GCharPtr folder(g_path_get_dirname(logPath));
  auto file = platform::UnnamedFile::create(folder.get(), 0666);
  if (file) (void)file->placeIfAbsent(logPath);
}

// One open, one write, one close. O_APPEND makes "move to the end and write" one step, so two
// running copies never interleave inside an entry. O_NONBLOCK keeps a FIFO planted at the path
// from blocking the open; only a regular file is written to.
void appendLine(const char* logPath, const std::string& line) {
  const int fd = ::open(logPath, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  struct stat info;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  }
  ::close(fd);
}

}  // namespace

void logTo(const char* logPath, std::string_view message) noexcept {
  try {
    std::string console = "[TN-DIAG][";
    console.append(kTNBuildStamp);
    console += "] ";
    console.append(message);
    platform::consoleLog(console);
  } catch (...) {
  }
  try {
    const std::string line = fileLine(message, std::chrono::system_clock::now());
    createIfAbsent(logPath);
    appendLine(logPath, line);
  } catch (...) {
  }
}

}  // namespace tn::diag
