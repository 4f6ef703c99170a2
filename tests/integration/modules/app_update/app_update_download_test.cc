// downloadAndOpenDmg against a server on 127.0.0.1: what is saved, what is sent, what settles.

#include <algorithm>

#include "tests/integration/modules/app_update/app_update_fixture.h"

namespace tn::testing {
namespace {

using runtime::Value;

// "E_WRITE" carrying the file system's error, whose description is the message.
void expectPosixWriteError(const runtime::Rejection& rejection) {
  EXPECT_EQ(rejection.code, "E_WRITE");
  ASSERT_TRUE(rejection.error.has_value());
  // The POSIX domain shows that the error came from a file system call and not from the transfer.
  EXPECT_EQ(rejection.error->domain, platform::kPosixErrorDomain);
  EXPECT_EQ(rejection.message, rejection.error->localizedDescription);
}

// 3 * 1024 * 1024 + 17 = 3145745 bytes; the server's patterned body of this length is compared
// byte for byte with the saved file.
constexpr std::uint64_t kImageSize = 3 * 1024 * 1024 + 17;

// Cumulative, never shrinking, ending at the whole size.
void expectCumulative(const std::vector<Value>& events, std::int64_t size, std::int64_t total) {
  // An empty list would skip the loop and fail only on the final comparison, so it is rejected
  // here first.
  ASSERT_FALSE(events.empty());
  std::int64_t previous = 0;
  for (const auto& body : events) {
    // Each body has exactly two keys, bytesWritten and totalBytes.
    EXPECT_EQ(body.size(), 2u) << body.dump();
    // EXPECT_GE lets two events carry the same count but never a smaller one.
    EXPECT_GE(body["bytesWritten"].get<std::int64_t>(), previous);
    EXPECT_EQ(body["totalBytes"].get<std::int64_t>(), total);
    previous = body["bytesWritten"].get<std::int64_t>();
  }
  // The last count must reach the full size, for example 3145745 for kImageSize.
  EXPECT_EQ(previous, size);
}

class AppUpdateDownloadTest : public AppUpdateFixture {};

TEST_F(AppUpdateDownloadTest, SavesOpensAndResolvesWithPathAndURI) {
  server_.route("/image.dmg", {.size = kImageSize});
  // The listener is added before the call, so no progress event is missed.
  listen();
  const Value result = resolved(download(server_.url("/image.dmg")));
  const std::string path = destination();
  EXPECT_EQ(result, (Value{{"path", path}, {"uri", "file://" + path}}));
  EXPECT_EQ(tn::testing::TempFolder::read(path), HttpTestServer::patternBytes(kImageSize));
  EXPECT_EQ(workspace_->openedURLs(), std::vector<std::string>{"file://" + path});
  // The body is not chunked, so every event's totalBytes equals kImageSize.
  expectCumulative(progress(), kImageSize, kImageSize);
  // Nothing else is left beside the image.
  EXPECT_EQ(entries(downloads_), std::vector<std::string>{"TallyNest.AI-linux-1.4.2.deb"});
}

// The image is written where it stays, in a Downloads folder made before the transfer, and has
// no name there until it is whole.
TEST_F(AppUpdateDownloadTest, TheImageAppearsOnlyWholeInAFolderMadeBeforeTheTransfer) {
  // The fixture does not make its Downloads folder, so at this point it does not exist.
  ASSERT_FALSE(g_file_test(downloads_.c_str(), G_FILE_TEST_EXISTS));
  // The server pauses after 3145745 / 2 = 1572872 bytes and waits for openGate.
  server_.route("/gated", {.size = kImageSize, .gateAfter = kImageSize / 2});
  listen();
  const auto id = download(server_.url("/gated"));
  // Some of the body has been written by now.
  ASSERT_TRUE(runMainUntil([&] { return !progress().empty(); }));
  // Mid-transfer the folder exists but lists no entry, so the part-written body has no visible
  // name.
  EXPECT_TRUE(g_file_test(downloads_.c_str(), G_FILE_TEST_IS_DIR));
  EXPECT_TRUE(entries(downloads_).empty());
  server_.openGate();
  resolved(id);
  EXPECT_EQ(entries(downloads_), std::vector<std::string>{"TallyNest.AI-linux-1.4.2.deb"});
  EXPECT_EQ(tn::testing::TempFolder::read(destination()), HttpTestServer::patternBytes(kImageSize));
}

// A Downloads folder that cannot be made (a file holds its name) fails the call before any
// transfer, as a write error, and the file is kept.
TEST_F(AppUpdateDownloadTest, ADownloadsFolderThatCannotTakeTheImageIsAWriteErrorBeforeTheTransfer) {
  // A regular file takes the Downloads path, so the folder cannot be made there.
  write(downloads_, "not a folder");
  server_.route("/image.dmg", {.text = "image"});
  const auto rejection = rejected(download(server_.url("/image.dmg")));
  expectPosixWriteError(rejection);
  EXPECT_TRUE(server_.requests().empty());
  // The file standing in the folder's place is left as it was.
  EXPECT_EQ(tn::testing::TempFolder::read(downloads_), "not a folder");
}

// A chunked body is sent without a length, so each event's totalBytes is -1.
TEST_F(AppUpdateDownloadTest, ChunkedBodyReportsAnUnknownTotal) {
  server_.route("/chunked", {.size = kImageSize, .chunked = true});
  listen();
  resolved(download(server_.url("/chunked")));
  expectCumulative(progress(), kImageSize, -1);
  EXPECT_EQ(tn::testing::TempFolder::read(destination()), HttpTestServer::patternBytes(kImageSize));
}

TEST_F(AppUpdateDownloadTest, StatusOutside200To299IsAnHTTPFailureThatKeepsTheOlderImage) {
  struct Case {
    int status;
    bool passes;
  };
  // 200 and 299 are the ends of the accepted range, and 300 is the first status past it.
  for (const Case c : {Case{200, true}, Case{299, true}, Case{300, false}, Case{404, false}, Case{500, false}}) {
    SCOPED_TRACE(c.status);
    // Rewritten on every pass, since a passing status replaces it.
    write(destination(), "older image");
    const std::string path = "/status" + std::to_string(c.status);
    // Each status gets its own path, so no route from an earlier pass is reused.
    server_.route(path, {.status = c.status, .text = "body of " + path});
    const auto id = download(server_.url(path));
    if (c.passes) {
      resolved(id);
      EXPECT_EQ(tn::testing::TempFolder::read(destination()), "body of " + path);
    } else {
      const auto rejection = rejected(id);
      EXPECT_EQ(rejection.code, "E_HTTP");
      EXPECT_EQ(rejection.message, "Download failed with HTTP " + std::to_string(c.status));
      EXPECT_FALSE(rejection.error.has_value());
      EXPECT_EQ(tn::testing::TempFolder::read(destination()), "older image");
    }
    // Either way exactly one file remains under the name, holding either the new body or the older
    // one.
    EXPECT_EQ(entries(downloads_), std::vector<std::string>{"TallyNest.AI-linux-1.4.2.deb"});
  }
}

TEST_F(AppUpdateDownloadTest, BodyEndingEarlyIsADownloadFailureThatSavesNothing) {
  struct Case {
    const char* name;
    HttpTestServer::Route route;
  };
  // Three ways for the body to stop halfway: a plain close, a close inside a chunked body, and a
  // reset connection.
  const Case cases[] = {
      {"cut short", {.size = kImageSize, .cutAfter = kImageSize / 2}},
      {"chunked cut short", {.size = kImageSize, .chunked = true, .cutAfter = kImageSize / 2}},
      {"connection reset", {.size = kImageSize, .cutAfter = kImageSize / 2, .reset = true}},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(destination(), "older image");
    // Each case gets its own path, numbered by index.
    const std::string path = "/early" + std::to_string(index++);
    server_.route(path, c.route);
    const auto rejection = rejected(download(server_.url(path)));
    EXPECT_EQ(rejection.code, "E_DOWNLOAD");
    EXPECT_FALSE(rejection.message.empty());
    ASSERT_TRUE(rejection.error.has_value());
    // These failures carry a URL-domain error whose description is also the rejection's message.
    EXPECT_EQ(rejection.error->domain, platform::kURLErrorDomain);
    EXPECT_EQ(rejection.error->localizedDescription, rejection.message);
    EXPECT_EQ(tn::testing::TempFolder::read(destination()), "older image");
    EXPECT_EQ(entries(downloads_), std::vector<std::string>{"TallyNest.AI-linux-1.4.2.deb"});
  }
  // No case reaches the open step.
  EXPECT_TRUE(workspace_->openedURLs().empty());
}

TEST_F(AppUpdateDownloadTest, ASecondCallWhileTransferringIsBusyAndTheFirstStillSettles) {
  // The gate after 4096 bytes keeps the first transfer running while the second call is made.
  server_.route("/gated", {.size = kImageSize, .gateAfter = 4096});
  listen();
  const auto first = download(server_.url("/gated"));
  ASSERT_TRUE(runMainUntil([&] { return !progress().empty(); }));
  // Version "2.0" gives the second call its own file name, so the check below can show that
  // nothing of that name was made.
  const auto rejection = rejected(download(server_.url("/gated"), "2.0"));
  EXPECT_EQ(rejection.code, "E_BUSY");
  EXPECT_EQ(rejection.message, "An update download is already in progress");
  server_.openGate();
  EXPECT_EQ(resolved(first)["path"], destination());
  EXPECT_EQ(tn::testing::TempFolder::read(destination()), HttpTestServer::patternBytes(kImageSize));
  EXPECT_FALSE(g_file_test(destination("2.0").c_str(), G_FILE_TEST_EXISTS));
}

// HeldWorkspace holds each open, so a second call can start while the first sits in its open step.
// The two opens are answered in reverse order, and each call still settles with its own outcome.
TEST_F(AppUpdateDownloadTest, ACallAcceptedWhileTheFirstIsOpeningGetsItsOwnResult) {
  auto held = std::make_shared<HeldWorkspace>();
  startWith(held);
  server_.route("/first", {.text = "first"});
  server_.route("/second", {.text = "second"});
  const auto first = download(server_.url("/first"), "1.0");
  // The first call's transfer is over once its open is held, and the second call is accepted
  // rather than refused as busy.
  ASSERT_TRUE(runMainUntil([&] { return held->opens.size() == 1; }));
  const auto second = download(server_.url("/second"), "2.0");
  ASSERT_TRUE(runMainUntil([&] { return held->opens.size() == 2; }));
  // Index 1 is the second call's open, which is accepted; index 0, the first call's, is refused.
  held->answer(1, true);
  held->answer(0, false);
  EXPECT_EQ(resolved(second)["path"], destination("2.0"));
  const auto refused = rejected(first);
  EXPECT_EQ(refused.code, "E_OPEN");
  EXPECT_EQ(refused.message, "Downloaded DMG but could not open it");
  EXPECT_FALSE(refused.error.has_value());
  // A refused open still keeps the saved file.
  EXPECT_EQ(tn::testing::TempFolder::read(destination("1.0")), "first");
  EXPECT_EQ(tn::testing::TempFolder::read(destination("2.0")), "second");
}

TEST_F(AppUpdateDownloadTest, AnImageOfTheSameNameIsReplaced) {
  // The older content is longer than the new, so any bytes left over from an overwrite in place
  // would show in the comparison.
  write(destination(), "older image, longer than the new one");
  server_.route("/new", {.text = "new"});
  resolved(download(server_.url("/new")));
  EXPECT_EQ(tn::testing::TempFolder::read(destination()), "new");
}

TEST_F(AppUpdateDownloadTest, AFileURLPassesAndHasNoStatusToTest) {
  // A file URL has no HTTP status to check, yet the call resolves with the file's bytes.
  const std::string source = root_ + "/source image.dmg";
  write(source, "from a file");
  const auto url = platform::URL::fileURLWithPath(source);
  resolved(download(url->absoluteString()));
  EXPECT_EQ(tn::testing::TempFolder::read(destination()), "from a file");
  // The source is still there afterwards, so it was read rather than moved.
  EXPECT_EQ(tn::testing::TempFolder::read(source), "from a file");
}

TEST_F(AppUpdateDownloadTest, AMissingFileIsADownloadFailure) {
  // An absent source is a transfer failure carrying kURLErrorFileDoesNotExist.
  const auto rejection = rejected(download("file://" + root_ + "/absent.dmg"));
  EXPECT_EQ(rejection.code, "E_DOWNLOAD");
  EXPECT_EQ(rejection.error->code, platform::kURLErrorFileDoesNotExist);
}

TEST_F(AppUpdateDownloadTest, RedirectsAreFollowedOnlyToHTTPAndHTTPS) {
  server_.route("/image.dmg", {.text = "redirected"});
  // The relative Location resolves against the server and reaches /image.dmg.
  server_.route("/moved", {.status = 302, .text = "", .headers = {{"Location", "/image.dmg"}}});
  resolved(download(server_.url("/moved")));
  EXPECT_EQ(tn::testing::TempFolder::read(destination()), "redirected");

  const std::string local = root_ + "/local.dmg";
  write(local, "local secret");
  // A redirect to a file URL is refused as E_DOWNLOAD, and checking under version 2.0 shows that
  // no file was saved for it.
  server_.route("/to-file", {.status = 302, .text = "", .headers = {{"Location", "file://" + local}}});
  const auto rejection = rejected(download(server_.url("/to-file"), "2.0"));
  EXPECT_EQ(rejection.code, "E_DOWNLOAD");
  EXPECT_FALSE(g_file_test(destination("2.0").c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(AppUpdateDownloadTest, URLChecksRejectBeforeAnythingStarts) {
  struct Case {
    Value url;
    const char* message;
  };
  // Null, an empty string and a number give "Missing". A string without a scheme, one with an
  // unclosed bracket and one whose scheme is empty give "Invalid".
  const Case cases[] = {
      {nullptr, "Missing DMG URL"},
      {"", "Missing DMG URL"},
      {42, "Missing DMG URL"},
      {"downloads/update.dmg", "Invalid DMG URL"},
      {"http://[::1", "Invalid DMG URL"},
      {":no-scheme", "Invalid DMG URL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.dump());
    const auto rejection = rejected(download(c.url));
    EXPECT_EQ(rejection.code, "E_BAD_URL");
    EXPECT_EQ(rejection.message, c.message);
    EXPECT_FALSE(rejection.error.has_value());
  }
  // None of the six calls reached the server or made the folder.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(g_file_test(downloads_.c_str(), G_FILE_TEST_EXISTS));
}

TEST_F(AppUpdateDownloadTest, AnotherSchemePassesTheCheckThenFailsAsATransferError) {
  // gopher is a well-formed scheme, so the address check passes and the failure comes later from
  // the transfer as kURLErrorUnsupportedURL.
  const auto rejection = rejected(download("gopher://127.0.0.1:" + std::to_string(server_.port()) + "/image.dmg"));
  EXPECT_EQ(rejection.code, "E_DOWNLOAD");
  EXPECT_EQ(rejection.error->code, platform::kURLErrorUnsupportedURL);
}

TEST_F(AppUpdateDownloadTest, NoDownloadsFolderIsRejectedAndAMissingOneIsMade) {
  // An empty override means that no Downloads folder can be named at all.
  files_->setDownloadsDirectoryOverride("");
  const auto rejection = rejected(download(server_.url("/image.dmg")));
  EXPECT_EQ(rejection.code, "E_DOWNLOADS");
  EXPECT_EQ(rejection.message, "Downloads folder is unavailable");
  EXPECT_TRUE(server_.requests().empty());

  // A folder that can be named but does not exist yet is made, as browsers do.
  files_->setDownloadsDirectoryOverride(downloads_ + "/not/yet");
  // The route is added only now, after the first call has shown that no request was sent.
  server_.route("/image.dmg", {.text = "image"});
  // Both missing levels, not and yet, are made.
  EXPECT_EQ(resolved(download(server_.url("/image.dmg")))["path"], downloads_ + "/not/yet/TallyNest.AI-linux-1.4.2.deb");
}

TEST_F(AppUpdateDownloadTest, ASaveThatFailsIsAWriteErrorAndLeavesWhatWasThere) {
  // A folder with something in it where the image would go: no rename can replace it.
  write(destination() + "/kept.txt", "kept");
  server_.route("/image.dmg", {.text = "image"});
  const auto rejection = rejected(download(server_.url("/image.dmg")));
  // Renaming the finished file onto a folder that is not empty fails with a POSIX error.
  expectPosixWriteError(rejection);
  EXPECT_EQ(tn::testing::TempFolder::read(destination() + "/kept.txt"), "kept");
  // Only the blocking folder stays, with no partial or hidden file left beside it.
  EXPECT_EQ(entries(downloads_), std::vector<std::string>{"TallyNest.AI-linux-1.4.2.deb"});
  EXPECT_TRUE(workspace_->openedURLs().empty());
}

TEST_F(AppUpdateDownloadTest, AnOpenRefusedKeepsTheImage) {
  // The scripted workspace answers the next open with false.
  workspace_->enqueueAnswer(false);
  server_.route("/image.dmg", {.text = "image"});
  const auto rejection = rejected(download(server_.url("/image.dmg")));
  EXPECT_EQ(rejection.code, "E_OPEN");
  EXPECT_EQ(rejection.message, "Downloaded DMG but could not open it");
  // The image stays saved even though the open was refused.
  EXPECT_EQ(tn::testing::TempFolder::read(destination()), "image");
}

TEST_F(AppUpdateDownloadTest, NoListenerNoEvents) {
  server_.route("/image.dmg", {.size = kImageSize});
  resolved(download(server_.url("/image.dmg")));
  // With no listener added, even a multi-megabyte download sends no events.
  EXPECT_TRUE(transport_->events().empty());
}

TEST_F(AppUpdateDownloadTest, EventsStartWithTheListenerAndCarryTheCumulativeCount) {
  // 1 MiB, 1048576 bytes, is served before the listener exists.
  constexpr std::uint64_t kBeforeListener = 1024 * 1024;
  server_.route("/gated", {.size = kImageSize, .gateAfter = kBeforeListener});
  const auto id = download(server_.url("/gated"));
  ASSERT_TRUE(runMainUntil([&] { return server_.requests().size() == 1; }));
  // Runs the loop for another 100 ms while the transfer is paused, giving any early event time to
  // arrive; none should.
  runMainFor(std::chrono::milliseconds(100));
  EXPECT_TRUE(progress().empty());
  listen();
  server_.openGate();
  resolved(id);
  const auto events = progress();
  expectCumulative(events, kImageSize, kImageSize);
  // The first event already counts the bytes written before the listener was added, so its
  // bytesWritten is at least 1048576.
  EXPECT_GE(events.front()["bytesWritten"].get<std::uint64_t>(), kBeforeListener);
}

TEST_F(AppUpdateDownloadTest, VersionsAreSanitisedIntoTheFileName) {
  struct Case {
    Value version;
    const char* fileName;
  };
  // In these cases letters, digits, dots, dashes and underscores are kept, while spaces, slashes
  // and parentheses are dropped, so "2.0 (build 7)" becomes "2.0build7". A version that is blank,
  // empty or null becomes "update". "../../etc/passwd" keeps its four dots but loses its slashes,
  // so the file still lands directly in Downloads.
  const Case cases[] = {
      {"1.4.2-beta_3", "TallyNest.AI-linux-1.4.2-beta_3.deb"},
      {"1.4.2 beta/3", "TallyNest.AI-linux-1.4.2beta3.deb"},
      {"2.0 (build 7)", "TallyNest.AI-linux-2.0build7.deb"},
      {"   ", "TallyNest.AI-linux-update.deb"},
      {"", "TallyNest.AI-linux-update.deb"},
      {nullptr, "TallyNest.AI-linux-update.deb"},
      {"../../etc/passwd", "TallyNest.AI-linux-....etcpasswd.deb"},
  };
  server_.route("/image.dmg", {.text = "image"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version.dump());
    EXPECT_EQ(resolved(download(server_.url("/image.dmg"), c.version))["path"], downloads_ + "/" + c.fileName);
  }
}

}  // namespace
}  // namespace tn::testing
