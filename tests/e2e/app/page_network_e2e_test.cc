// The page calls servers written for native clients (no CORS headers, OPTIONS refused) as a
// native client would: fetch, a JSON POST with Authorization, XMLHttpRequest, a cookie kept
// across a relaunch, a WebSocket. A remote frame never loads. The engine's data folders are the
// user's alone. The page reports what it got on its console.
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/e2e/app/page_console.h"
#include "tests/e2e/app/page_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/program_run.h"

namespace {

using namespace std::chrono_literals;
using tn::testing::PageConsole;
using tn::testing::PageServer;
using tn::testing::ProgramRun;
using tn::testing::TestSession;

// The page's side: each step's outcome on one console line "TNNet <step> <outcome>", then
// "TNNet done". On a relaunch (RELAUNCH) it only asks who it is.
constexpr const char* kBundle = R"JS(
const server = SERVER;
const relaunched = RELAUNCH;
const log = (step, outcome) => console.log('TNNet ' + step + ' ' + outcome);
const failed = (step) => (error) => log(step, 'failed ' + (error && error.message));

function xhr(url) {
  return new Promise((resolve) => {
    const request = new XMLHttpRequest();
    request.open('GET', url);
    request.onload = () => resolve(request.status + ' ' + request.responseText);
    request.onerror = () => resolve('failed');
    request.send();
  });
}

function echo() {
  return new Promise((resolve) => {
    const socket = new WebSocket(server.replace('http:', 'ws:') + '/echo');
    socket.onopen = () => socket.send('ping over ws');
    socket.onmessage = (event) => { resolve(String(event.data)); socket.close(); };
    socket.onerror = () => resolve('failed');
  });
}

// A remote page in a frame of ours: the frame stays on its empty document.
function remoteFrame() {
  return new Promise((resolve) => {
    const frame = document.createElement('iframe');
    let settled = false;
    const report = () => {
      if (settled) return;
      settled = true;
      let where;
      try {
        where = frame.contentWindow.location.href;
      } catch (e) {
        where = 'remote';
      }
      resolve(where);
    };
    frame.onload = report;
    frame.src = server + '/frame';
    document.body.appendChild(frame);
    // A second frame of our own loads after the first one's navigation was decided.
    const own = document.createElement('iframe');
    own.onload = () => setTimeout(report, 0);
    own.src = 'tallynest-app://app/_tn/none';
    document.body.appendChild(own);
  });
}

async function firstLaunch() {
  await fetch(server + '/api/accounts').then(async (r) => log('get', r.status + ' ' + await r.text()), failed('get'));
  await fetch(server + '/api/transfer', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'Authorization': 'Bearer t0ken' },
    body: JSON.stringify({ amount: 12.5 }),
  }).then(async (r) => log('post', r.status + ' ' + await r.text()), failed('post'));
  log('xhr', await xhr(server + '/api/accounts'));
  await fetch(server + '/api/login').then((r) => log('login', r.status), failed('login'));
  await fetch(server + '/api/me').then(async (r) => log('me', await r.text()), failed('me'));
  log('ws', await echo());
  log('frame', await remoteFrame());
  localStorage.setItem('launched', 'yes');
}

async function relaunch() {
  await fetch(server + '/api/me').then(async (r) => log('again', await r.text()), failed('again'));
}

TNRuntime.registerComponent('TallyNestMobile', (root) => {
  root.textContent = 'Network';
  (relaunched ? relaunch() : firstLaunch()).finally(() => log('done', ''));
});
)JS";

// Returns the permission bits plus the setuid, setgid and sticky bits (mask 07777), following
// symlinks. A failed stat gives 0, so a missing folder fails the 0700 checks below instead of
// passing them.
mode_t modeOf(const std::string& path) {
  GStatBuf info;
  return g_stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Every entry below folder whose mode lets the group or others in, as "path mode".
void collectOpenEntries(const std::string& folder, std::vector<std::string>& open, int& files) {
  // A folder that cannot be opened, missing or unreadable, adds nothing to open or files and
  // raises no error.
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (!dir) return;
  while (const char* name = g_dir_read_name(dir)) {
    const std::string path = folder + "/" + name;
    GStatBuf info;
    // g_lstat rather than g_stat, so a symlink is neither reported nor descended into, and a link
    // back to a parent cannot make the recursion loop.
    if (g_lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) continue;
    // Counts regular files at every depth. The test uses the count to show the web folder actually
    // holds the engine's data.
    if (S_ISREG(info.st_mode)) ++files;
    // Any group or other bit fails, e.g. 0644 & 077 = 044. std::to_string writes the bits in
    // decimal, so 0644 appears as "420" in the report.
    if (info.st_mode & 077) open.push_back(path + " " + std::to_string(info.st_mode & 0777));
    // The directory itself was already checked above, so both an open folder and each open entry
    // inside it are reported.
    if (S_ISDIR(info.st_mode)) collectOpenEntries(path, open, files);
  }
  g_dir_close(dir);
}

// Each test gets a fresh TestSession (its own home and data folders) and a fresh PageServer on a
// new port. session is declared first, so it outlives the server.
class PageNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.route("/api/accounts", [](const PageServer::Request&) {
      return PageServer::Answer{.body = R"({"accounts":["checking"]})"};
    });
    server.route("/api/transfer", [](const PageServer::Request& request) {
      // Echoes the Authorization header and body it received, so the page's "post" line proves
      // both arrived unchanged without a preflight.
      return PageServer::Answer{.body = "auth=" + request.authorization + " body=" + request.body};
    });
    server.route("/api/login", [](const PageServer::Request&) {
      // Max-Age makes this a persistent cookie rather than a session cookie. Only a persistent
      // cookie can be expected to survive the relaunch in the second test.
      return PageServer::Answer{.body = "{}", .headers = {{"Set-Cookie", "session=s3cret; Path=/; Max-Age=86400"}}};
    });
    server.route("/api/me", [](const PageServer::Request& request) {
      // Reflects the Cookie header. Request::cookie is "" when none was sent, so a missing cookie
      // shows as a bare "cookie=".
      return PageServer::Answer{.contentType = "text/plain", .body = "cookie=" + request.cookie};
    });
    // /frame answers with real content, so a frame that loaded would report "remote". The tests
    // then also check that no GET /frame reached the server.
    server.route("/frame", [](const PageServer::Request&) {
      return PageServer::Answer{.contentType = "text/html", .body = "<p>remote</p>"};
    });
    server.echoWebSocket("/echo");
  }

  // The program with the page above; each name a copy of its own, with the same user folders.
  std::string programFor(const std::string& name, bool relaunch) {
    std::string bundle = kBundle;
    bundle.replace(bundle.find("SERVER"), 6, "'" + server.origin() + "'");
    // "RELAUNCH" is 8 characters. Its first occurrence is the placeholder in the script's second
    // line.
    bundle.replace(bundle.find("RELAUNCH"), 8, relaunch ? "true" : "false");
    const std::string path = session.home() + "/" + name + ".jsbundle";
    std::ofstream(path) << bundle;
    return tn::testing::stagedProgramWithBundle(session, name, path);
  }

  // Runs the program until its page says it is done.
  void runPage(PageConsole& console, bool relaunch = false) {
    // The relaunch stages a separate copy named "again", but in the same session, so both copies
    // share the user data folders that hold the cookie. The run object lives only for this call.
    ProgramRun run(session, programFor(relaunch ? "again" : "network", relaunch), console.options());
    // An ASSERT in this void helper returns from runPage only. The calling test goes on, and its
    // EXPECTs then fail against the incomplete console text.
    ASSERT_TRUE(tn::testing::runMainUntil([&] { return console.has("TNNet done"); }, 60s)) << console.text();
  }

  TestSession session;
  PageServer server;
};

TEST_F(PageNetworkTest, ServersAnswerThePageAsTheyAnswerANativeClient) {
  PageConsole console(session.home() + "/first.txt");
  runPage(console);

  EXPECT_TRUE(console.has(R"(TNNet get 200 {"accounts":["checking"]})")) << console.text();
  EXPECT_TRUE(console.has(R"(TNNet post 200 auth=Bearer t0ken body={"amount":12.5})")) << console.text();
  // The server would refuse OPTIONS with 405 anyway. The request log shows whether one was sent at
  // all.
  EXPECT_FALSE(server.sawRequest("OPTIONS", "/api/transfer")) << "a preflight went out";
  EXPECT_TRUE(console.has(R"(TNNet xhr 200 {"accounts":["checking"]})")) << console.text();
  EXPECT_TRUE(console.has("TNNet me cookie=session=s3cret")) << console.text();
  EXPECT_TRUE(console.has("TNNet ws ping over ws")) << console.text();
  // Reading the frame's location throws once the frame holds a cross-origin document, which the
  // page logs as "remote". about:blank means the frame stayed on its initial document.
  EXPECT_TRUE(console.has("TNNet frame about:blank")) << console.text();
  EXPECT_FALSE(server.sawRequest("GET", "/frame")) << "the remote frame was loaded";
}

TEST_F(PageNetworkTest, ACookieOutlivesTheLaunchAndTheEnginesFilesAreTheUsersAlone) {
  {
    PageConsole console(session.home() + "/first.txt");
    runPage(console);
    ASSERT_TRUE(console.has("TNNet me cookie=session=s3cret")) << console.text();
  }
  PageConsole again(session.home() + "/again.txt");
  runPage(again, true);
  EXPECT_TRUE(again.has("TNNet again cookie=session=s3cret")) << again.text();

  const std::string data = session.dataHome() + "/tallynest";
  const std::string cache = session.home() + "/cache/tallynest";
  // Each folder must exist and be exactly 0700, since modeOf gives 0 for a missing one.
  for (const std::string& folder : {data, data + "/web", cache, cache + "/web"}) {
    EXPECT_EQ(modeOf(folder), 0700u) << folder;
  }
  // The cookie store sits under data/web, which ties the persisted cookie to the folders checked
  // here.
  EXPECT_TRUE(g_file_test((data + "/web/cookies.sqlite").c_str(), G_FILE_TEST_IS_REGULAR));
  // The engine's own folders; the program keeps other things beside them (its icon).
  for (const std::string& folder : {data + "/web", cache + "/web"}) {
    std::vector<std::string> open;
    int files = 0;
    collectOpenEntries(folder, open, files);
    // Only the data folder must hold files; the cache folder may be empty.
    if (folder == data + "/web") {
      EXPECT_GT(files, 0) << folder;
    }
    EXPECT_TRUE(open.empty()) << testing::PrintToString(open);
  }
}

// A folder an earlier version left open to others is closed, with what it holds, before the
// engine starts.
TEST_F(PageNetworkTest, AnOpenDataFolderIsClosedAtLaunch) {
  const std::string web = session.dataHome() + "/tallynest/web";
  // Recreates an open layout before the first launch: parent and web folder 0755, a 0644 file
  // inside.
  g_mkdir_with_parents(web.c_str(), 0755);
  g_chmod((session.dataHome() + "/tallynest").c_str(), 0755);
  ASSERT_TRUE(g_file_set_contents((web + "/old.txt").c_str(), "x", -1, nullptr));
  g_chmod((web + "/old.txt").c_str(), 0644);

  PageConsole console(session.home() + "/first.txt");
  runPage(console);
  EXPECT_EQ(modeOf(session.dataHome() + "/tallynest"), 0700u);
  EXPECT_EQ(modeOf(web), 0700u);
  // The file keeps owner read and write and loses the group and other bits.
  EXPECT_EQ(modeOf(web + "/old.txt"), 0600u);
}

}  // namespace
