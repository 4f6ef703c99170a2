// The file the user picks through the real open dialog is readable by the page, and nothing
// else on disk is: the page reads the pick with fetch and XMLHttpRequest (bytes, media type,
// length), a file it did not pick stays out of reach, a pick moved away fails, and a reload ends
// the grant. The page reports each step on its console.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/e2e/app/open_dialog.h"
#include "tests/e2e/app/page_console.h"
#include "tests/e2e/app/page_server.h"
#include "tests/support/diag_log.h"
#include "tests/support/http_test_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace {

using namespace std::chrono_literals;
using tn::testing::PageConsole;
using tn::testing::PageServer;
using tn::testing::ProgramRun;
using tn::testing::TestSession;

constexpr const char* kOpenTitle = "Choose a bank statement";

// Asks for a statement at once, then reads it every way the page may, and some it may not. The
// server moves the picked file away and back on request. After the reload it tries the old pick.
constexpr const char* kBundle = R"JS(
const server = SERVER;
const other = OTHER;
const log = (step, outcome) => console.log('TNPicked ' + step + ' ' + outcome);
const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, '0')).join('');

async function attempt(step, url) {
  try {
    const response = await fetch(url);
    const bytes = await response.arrayBuffer();
    log(step, 'status ' + response.status + ' ' + bytes.byteLength);
  } catch (e) {
    log(step, 'refused');
  }
}

function xhr(url) {
  return new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.open('GET', url);
    request.responseType = 'arraybuffer';
    request.onload = () => resolve(request.status + ' ' + request.response.byteLength);
    request.onerror = () => resolve('refused');
    request.send();
  });
}

async function firstPage() {
  const result = await TNRuntime.NativeModules.TNDocumentPicker.pick({ allowedExtensions: ['csv'] });
  log('picked', JSON.stringify(result));
  const response = await fetch(result.uri);
  const bytes = await response.arrayBuffer();
  const digest = hex(await crypto.subtle.digest('SHA-256', bytes));
  log('read', [response.status, response.headers.get('Content-Type'), response.headers.get('Content-Length'),
               bytes.byteLength, digest].join(' '));
  log('xhr', await xhr(result.uri));
  await attempt('respelled', result.uri.replace('statement', '%73tatement'));
  await attempt('other', 'file://' + encodeURI(other));
  await attempt('otherDirect', 'tallynest-app://app/_tn/picked' + encodeURI(other));
  await attempt('unclaimed', 'tallynest-app://app/_tn/nothing/here');
  await fetch(server + '/move');
  await attempt('moved', result.uri);
  await fetch(server + '/restore');
  sessionStorage.setItem('picked', result.uri);
  log('reloading', '');
  location.reload();
}

async function afterReload() {
  await attempt('afterReload', sessionStorage.getItem('picked'));
  log('done', '');
}

TNRuntime.registerComponent('TallyNestMobile', (root) => {
  root.textContent = 'Choose a statement';
  (sessionStorage.getItem('picked') ? afterReload() : firstPage()).catch((e) => log('error', String(e)));
});
)JS";

std::string sha256Of(const std::string& bytes) {
  gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string text = digest;
  g_free(digest);
  return text;
}

void replaceOnce(std::string& text, const std::string& what, const std::string& with) {
  text.replace(text.find(what), what.size(), with);
}

class PickedFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tn::testing::settleGtkForScreenshots(session);
    g_mkdir_with_parents(folder().c_str(), 0700);
    // More than two of the pieces the runtime script reads a pick in, and not a whole number of them.
    contents = tn::testing::HttpTestServer::patternBytes(9 * 1024 * 1024 + 17);
    std::ofstream(picked(), std::ios::binary) << contents;
    std::ofstream(folder() + "/secret.csv") << "not for the page\n";
  }

  std::string folder() const { return session.home() + "/statements"; }
  std::string picked() const { return folder() + "/July statement.csv"; }

  TestSession session;
  tn::testing::DiagLogTail log;
  std::string contents;
};

TEST_F(PickedFilesTest, OnlyThePickedFileIsReadableAndOnlyUntilTheReload) {
  PageServer server;
  server.route("/move", [&](const PageServer::Request&) {
    g_rename(picked().c_str(), (picked() + ".away").c_str());
    return PageServer::Answer{.body = "{}"};
  });
  server.route("/restore", [&](const PageServer::Request&) {
    g_rename((picked() + ".away").c_str(), picked().c_str());
    return PageServer::Answer{.body = "{}"};
  });
  std::string bundle = kBundle;
  replaceOnce(bundle, "SERVER", "'" + server.origin() + "'");
  replaceOnce(bundle, "OTHER", "'" + folder() + "/secret.csv'");
  const std::string bundlePath = session.home() + "/picked.jsbundle";
  std::ofstream(bundlePath) << bundle;
  const std::string staged = tn::testing::stagedProgramWithBundle(session, "picked", bundlePath);
  // A resource file under the host's prefix stands in for nothing.
  const std::string shadow = session.home() + "/staged-picked/share/tallynest/_tn/nothing";
  g_mkdir_with_parents(shadow.c_str(), 0700);
  ASSERT_TRUE(g_file_set_contents((shadow + "/here").c_str(), "shadow", -1, nullptr));
  PageConsole console(session.home() + "/console.txt");
  ProgramRun program(session, staged, console.options());

  ASSERT_TRUE(tn::testing::chooseInOpenDialog(session, program.pid(), kOpenTitle, picked())) << console.text();
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return console.has("TNPicked done"); }, 60s)) << console.text();

  // What pick resolves is as it was.
  EXPECT_TRUE(console.has(R"("uri":"file://)" + folder() + R"(/July%20statement.csv")")) << console.text();
  EXPECT_TRUE(console.has(R"("name":"July statement.csv")")) << console.text();
  const std::string size = std::to_string(contents.size());
  EXPECT_TRUE(console.has("TNPicked read 200 text/csv " + size + " " + size + " " + sha256Of(contents))) << console.text();
  EXPECT_TRUE(console.has("TNPicked xhr 200 " + size)) << console.text();
  EXPECT_TRUE(console.has("TNPicked respelled status 200 " + size)) << console.text();
  for (const char* step : {"other", "otherDirect", "moved", "afterReload"}) {
    EXPECT_TRUE(console.has(std::string("TNPicked ") + step + " refused")) << step << "\n" << console.text();
  }
  EXPECT_TRUE(console.has("TNPicked unclaimed status 404 0")) << console.text();
}

// The sample page's Upload card reads the statement it was given and shows its size and SHA-256.
TEST_F(PickedFilesTest, TheSampleUploadCardShowsTheSizeAndDigestOfThePick) {
  PageConsole console(session.home() + "/console.txt");
  ProgramRun program(session, tn::testing::stagedProgram(), console.options());
  ASSERT_TRUE(tn::testing::waitForLogLine(log, "content appeared", 30s)) << console.text();
  std::optional<std::string> window;
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return (window = tn::testing::visibleWindowTitled(program.pid(), "TallyNest.AI")).has_value(); }, 10s));
  tn::testing::runCommand({"xdotool", "windowfocus", "--sync", *window});
  tn::testing::runCommand({"xdotool", "key", "--clearmodifiers", "ctrl+i"});

  ASSERT_TRUE(tn::testing::chooseInOpenDialog(session, program.pid(), kOpenTitle, picked())) << console.text();
  const std::string line = "TNSample info Upload read July statement.csv: " + std::to_string(contents.size()) +
                           " bytes, SHA-256 " + sha256Of(contents);
  EXPECT_TRUE(tn::testing::runMainUntil([&] { return console.has(line); }, 30s)) << console.text();
}

}  // namespace
