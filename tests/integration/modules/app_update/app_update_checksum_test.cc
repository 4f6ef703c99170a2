// downloadAndOpenDmg's options and options.sha256: which forms are checked, which are refused before any
// transfer, and what a download that does not match leaves behind.

#include <string>

#include "platform/base/glib_ptr.h"
#include "tests/integration/modules/app_update/app_update_fixture.h"

namespace tn::testing {
namespace {

using runtime::Value;

// The body served at /image.deb; sha256Of(kImage) is the digest that every matching case passes,
// in either letter case.
constexpr const char* kImage = "image bytes";

// Gives the SHA-256 of the bytes of text as GLib's hex string of 64 lowercase digits, so dropping
// one digit gives the 63-digit case and appending "0" gives the 65-digit case.
std::string sha256Of(const std::string& text) {
  platform::GCharPtr digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.data(), static_cast<gssize>(text.size())));
  return digest.get();
}

// An ASCII uppercase copy of text, used to show that a digest written in capitals still matches.
std::string upper(const std::string& text) {
  platform::GCharPtr raised(g_ascii_strup(text.c_str(), -1));
  return raised.get();
}

// Adds one route, /image.deb serving kImage, to the fixture's server, temporary Downloads folder
// and runtime.
class AppUpdateChecksumTest : public AppUpdateFixture {
 protected:
  void SetUp() override {
    AppUpdateFixture::SetUp();
    server_.route("/image.deb", {.text = kImage});
  }

  // Calls downloadAndOpenDmg with options as the third argument and the version fixed at "1.4.2",
  // so whatever is saved lands at the fixture's default destination().
  runtime::ScriptedTransport::CallId downloadWith(Value url, Value options) {
    return transport_->call("TNAppUpdate", "downloadAndOpenDmg", Value::array({std::move(url), "1.4.2", std::move(options)}));
  }
};

// Only null, an object without sha256 and sha256 null are accepted without a check. Every other
// form is refused with E_BAD_CHECKSUM and no error object, including a correct digest passed bare
// instead of inside an object.
TEST_F(AppUpdateChecksumTest, OptionsWithoutAChecksumDownloadAsBeforeAndAnyOtherFormIsRefusedFirst) {
  const std::string digest = sha256Of(kImage);
  struct Case {
    const char* name;
    Value options;
    bool refused;
  };
  const Case cases[] = {
      {"null", nullptr, false},
      // A third argument that is no object is no "no check": the digest passed bare is refused.
      {"a string", "sha256", true},
      {"the digest bare", digest, true},
      {"a number", 7, true},
      {"an array", Value::array({digest}), true},
      {"a boolean argument", false, true},
      {"no sha256", Value::object(), false},
      {"sha256 null", {{"sha256", nullptr}}, false},
      {"empty", {{"sha256", ""}}, true},
      {"63 digits", {{"sha256", digest.substr(1)}}, true},
      {"65 digits", {{"sha256", digest + "0"}}, true},
      {"not hex", {{"sha256", "g" + digest.substr(1)}}, true},
      {"spaces around", {{"sha256", " " + digest.substr(1)}}, true},
      {"sha256 a number", {{"sha256", 12}}, true},
      {"a boolean", {{"sha256", true}}, true},
      {"an object", {{"sha256", {{"hex", digest}}}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)platform::FileManager::defaultManager().remove(downloads_);
    // Counted per case, since the server keeps the requests of earlier accepted cases.
    const std::size_t requestsBefore = server_.requests().size();
    const auto id = downloadWith(server_.url("/image.deb"), c.options);
    if (c.refused) {
      const auto rejection = rejected(id);
      EXPECT_EQ(rejection.code, "E_BAD_CHECKSUM");
      EXPECT_EQ(rejection.message, "Invalid update checksum");
      EXPECT_FALSE(rejection.error.has_value());
      // An unchanged request count shows that the refusal came before any transfer.
      EXPECT_EQ(server_.requests().size(), requestsBefore);
      EXPECT_FALSE(g_file_test(downloads_.c_str(), G_FILE_TEST_EXISTS));
    } else {
      // An accepted form saves the whole body under the default name.
      EXPECT_EQ(resolved(id)["path"], destination());
      EXPECT_EQ(tn::testing::TempFolder::read(destination()), kImage);
    }
  }
}

// The checksum is judged after the address and before a download in progress.
TEST_F(AppUpdateChecksumTest, TheChecksumIsCheckedAfterTheAddressAndBeforeBusy) {
  // "xyz" is not 64 hex digits, so reaching the checksum step would give E_BAD_CHECKSUM; the two
  // E_BAD_URL results show that the address is judged first.
  const Value bad{{"sha256", "xyz"}};
  EXPECT_EQ(rejected(downloadWith(nullptr, bad)).code, "E_BAD_URL");
  EXPECT_EQ(rejected(downloadWith("no scheme", bad)).code, "E_BAD_URL");

  // The server holds this body after 1024 of its 4096 bytes, keeping the first download in
  // progress until openGate.
  server_.route("/gated", {.size = 4096, .gateAfter = 1024});
  const auto first = downloadWith(server_.url("/gated"), nullptr);
  // Waits until the server has seen the request, so the module is known to be transferring.
  ASSERT_TRUE(runMainUntil([&] { return !server_.requests().empty(); }));
  // Even with a download running, a bad checksum is refused as E_BAD_CHECKSUM, while a valid one
  // gets past that check and reaches E_BUSY.
  EXPECT_EQ(rejected(downloadWith(server_.url("/image.deb"), bad)).code, "E_BAD_CHECKSUM");
  EXPECT_EQ(rejected(downloadWith(server_.url("/image.deb"), {{"sha256", sha256Of(kImage)}})).code, "E_BUSY");
  server_.openGate();
  // Once the gate opens, the first call still completes normally.
  resolved(first);
}

// Four arguments are refused before any request is sent, even when both of the optional ones are
// null.
TEST_F(AppUpdateChecksumTest, AFourthArgumentIsStillTooMany) {
  const auto id = transport_->call("TNAppUpdate", "downloadAndOpenDmg",
                                   Value::array({server_.url("/image.deb"), "1.4.2", nullptr, nullptr}));
  EXPECT_EQ(rejected(id).code, "E_TOO_MANY_ARGUMENTS");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(AppUpdateChecksumTest, AMatchInEitherCaseIsSavedAndOpened) {
  // Each pass saves over the same destination, first with the lowercase digest and then with the
  // uppercase one.
  for (const std::string& digest : {sha256Of(kImage), upper(sha256Of(kImage))}) {
    SCOPED_TRACE(digest);
    EXPECT_EQ(resolved(downloadWith(server_.url("/image.deb"), {{"sha256", digest}}))["path"], destination());
    EXPECT_EQ(tn::testing::TempFolder::read(destination()), kImage);
  }
  // One open per pass, and both are the same file URI.
  EXPECT_EQ(workspace_->openedURLs(), std::vector<std::string>(2, "file://" + destination()));
}

TEST_F(AppUpdateChecksumTest, AMismatchKeepsTheOlderImageAndOpensNothing) {
  // An existing file of the same name is put there first, so the test can show that the mismatch
  // leaves it untouched.
  write(destination(), "older image");
  // The server sends kImage but the digest is of other bytes, so the comparison made after the
  // transfer fails.
  const auto rejection = rejected(downloadWith(server_.url("/image.deb"), {{"sha256", sha256Of("other bytes")}}));
  EXPECT_EQ(rejection.code, "E_DOWNLOAD");
  EXPECT_EQ(rejection.message, "The downloaded update does not match its checksum");
  EXPECT_FALSE(rejection.error.has_value());
  // Exactly one request shows that the body was fetched before it was judged, unlike the refusals
  // above.
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(tn::testing::TempFolder::read(destination()), "older image");
  // Only the older image's name remains, so the body that did not match leaves no file of its own
  // beside it.
  platform::GCharPtr name(g_path_get_basename(destination().c_str()));
  EXPECT_EQ(entries(downloads_), std::vector<std::string>{name.get()});
  EXPECT_TRUE(workspace_->openedURLs().empty());
}

}  // namespace
}  // namespace tn::testing
