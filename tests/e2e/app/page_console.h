#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "runtime/webkit/page_web_view.h"
#include "tests/support/program_run.h"

namespace tn::testing {

// The page's console of one program run, kept in a file: the program runs with the page console
// switched on and its standard error (where the console goes) in that file. The sample page logs
// every event it receives there.
class PageConsole {
 public:
  explicit PageConsole(std::string path) : path_(std::move(path)) {}

  // How to start the program so that its page console lands here.
  ProgramOptions options(std::vector<std::string> arguments = {}) const {
    return ProgramOptions{std::move(arguments),
                          {std::string(runtime::webkit::PageWebView::kPageConsoleVariable) + "=1"},
                          path_};
  }

  const std::string& path() const { return path_; }

  std::string text() const {
    std::ifstream file(path_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  bool has(const std::string& needle) const { return text().find(needle) != std::string::npos; }

  std::size_t count(const std::string& needle) const {
    const std::string all = text();
    std::size_t count = 0;
    for (auto at = all.find(needle); at != std::string::npos; at = all.find(needle, at + needle.size())) ++count;
    return count;
  }

 private:
  std::string path_;
};

}  // namespace tn::testing
