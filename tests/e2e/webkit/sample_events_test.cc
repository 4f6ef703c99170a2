// The sample UI layer, as built into the staged bundle: each menu event the host sends shows in
// its visible event log with its body, and its menu card shows what last arrived per command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/notifications.h"
#include "runtime/runtime.h"
#include "runtime/transport.h"
#include "tests/integration/webkit/page_harness.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace runtime::webkit::testing {
namespace {

using SampleEventsTest = PageTest;

// The event lines of the sample's visible log, without their times.
std::vector<std::string> eventLines(const Value& lines) {
  std::vector<std::string> events;
  if (!lines.is_array()) return events;
  for (const auto& line : lines) {
    if (!line.is_string()) continue;
    const std::string text = line.get<std::string>();
    const auto at = text.find("event ");
    if (at != std::string::npos) events.push_back(text.substr(at + 6));
  }
  return events;
}

// The events, sent as soon as the page exists or once it shows its content, and the lines the
// log shows for them.
const std::vector<Value>& menuEvents() {
  static const std::vector<Value> sent = {
      Value::array({"TNImportDataRequested"}),
      Value::array({"TNImportCsvRequested"}),
      Value::array({"TNExportRequested", {{"format", "xlsx"}}}),
      Value::array({"TNExportRequested", {{"format", "json"}}}),
      Value::array({"TNLogoutRequested"}),
      Value::array({"TNPreferencesRequested"}),
      Value::array({"TNCheckForUpdatesRequested"}),
  };
  return sent;
}

const std::vector<std::string> kExpectedLines = {
      "TNImportDataRequested",
      "TNImportCsvRequested",
      "TNExportRequested {\"format\":\"xlsx\"}",
      "TNExportRequested {\"format\":\"json\"}",
      "TNLogoutRequested",
      "TNPreferencesRequested",
      "TNCheckForUpdatesRequested",
};

TEST_F(SampleEventsTest, EachMenuEventShowsInTheLogWithItsBody) {
  for (bool beforeContent : {false, true}) {
    SCOPED_TRACE(beforeContent ? "sent before the page rendered" : "sent after the page rendered");
    if (root_) {
      TearDown();
      SetUp();
    }
    start(tn::testing::stagedBuildDir() + "/share/tallynest");
    if (!beforeContent) {
      ASSERT_NE(waitFor(kContentDidAppearNotification), nullptr);
    }
    ASSERT_TRUE(tn::testing::runMainUntil([&] { return startedRuntime_ != nullptr; }));
    for (const auto& args : menuEvents()) {
      startedRuntime_->enqueueJSCall(kDeviceEventEmitterModule, kDeviceEventEmitterEmit, args);
    }
    const auto& expected = kExpectedLines;
    std::vector<std::string> shown;
    EXPECT_TRUE(tn::testing::runMainUntil([&] {
      auto lines = inPage("return [...document.querySelectorAll('#tn-log .event')].map((line) => line.textContent);");
      shown = lines ? eventLines(*lines) : std::vector<std::string>{};
      return shown.size() >= expected.size();
    }, std::chrono::seconds(10)));
    for (auto& line : shown) line.erase(0, line.find_first_not_of(' '));
    EXPECT_EQ(shown, expected);

    // The menu card shows what last arrived for each command.
    const auto card = inPage(
        "return Object.fromEntries([...document.querySelectorAll('.tn-menu tr')].map("
        "(row) => [row.cells[1].textContent, row.cells[2].textContent]));");
    ASSERT_TRUE(card);
    EXPECT_EQ(*card, (Value{{"TNImportDataRequested", "no body"},
                            {"TNImportCsvRequested", "no body"},
                            {"TNExportRequested", "{\"format\":\"json\"}"},
                            {"TNLogoutRequested", "no body"},
                            {"TNPreferencesRequested", "no body"},
                            {"TNCheckForUpdatesRequested", "no body"}}));
  }
}

}  // namespace
}  // namespace runtime::webkit::testing
