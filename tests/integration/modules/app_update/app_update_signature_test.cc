// downloadAndOpenDmg with the publisher's key in Info.json: signatures the minisign program makes
// at test time with a key pair of the test's own, the ones refused before any request, the
// package refused after its transfer, and what each refusal leaves behind.

#include <glib.h>

#include <string>
#include <vector>

#include "platform/base/bundle.h"
#include "platform/base/glib_ptr.h"
#include "tests/integration/modules/app_update/app_update_fixture.h"
#include "tests/support/minisign_key.h"

namespace tn::testing {
namespace {

using runtime::Value;

// The destination is expected to still hold exactly these bytes after every refusal, which shows
// that a refused download never overwrote the older file.
constexpr const char* kOlder = "older package";
// The refusal messages below are compared exactly with each rejection's message, so any change of
// wording in the module must be made here too.
constexpr const char* kKeyNotValid = "This program's update key is not valid";
constexpr const char* kNoSignature = "The update has no signature";
constexpr const char* kUnreadable = "The update signature cannot be read";
constexpr const char* kOtherKey = "The update is signed with another key";
constexpr const char* kLegacy = "The update signature is of the legacy kind";
constexpr const char* kNotVerified = "The update signature does not verify";
constexpr const char* kOtherVersion = "The update signature is for another version";
// Unlike the messages above, this one comes with E_DOWNLOAD after the transfer, once the received
// bytes fail to verify.
constexpr const char* kNotSigned = "The downloaded update is not signed by its publisher";

// Hex SHA-256 of bytes, in the form the sha256 option accepts; a digest that matches the served
// body passes the checksum step.
std::string sha256Of(const std::string& bytes) {
  // GCharPtr frees the string that g_compute_checksum_for_data allocates, after the return has
  // copied it into a std::string.
  platform::GCharPtr digest(g_compute_checksum_for_data(
      G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return digest.get();
}

// text with the byte at index changed in its lowest bit: a letter or digit of base64 becomes
// another one, a line end no line end.
std::string flipped(std::string text, std::size_t index) {
  // XOR with 1 changes exactly one bit, so the result differs from the input in this one byte
  // only.
  text[index] = static_cast<char>(text[index] ^ 0x01);
  return text;
}

// Turns raw key bytes back into the text form of a TNUpdatePublicKey value; it is used to build
// keys that are valid base64 but wrong inside.
std::string base64(const std::string& bytes) {
  platform::GCharPtr text(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
  return text.get();
}

// The length comes from g_base64_decode, so the result keeps any zero bytes instead of stopping at
// the first one.
std::string unbase64(const std::string& text) {
  gsize length = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &length);
  std::string decoded(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  return decoded;
}

class AppUpdateSignatureTest : public AppUpdateFixture {
 protected:
  // Each test gets a fresh key pair, a 256 KiB pattern package at /package.deb, a runtime whose
  // Info.json has the public key and version 1.4.1, and signature_ made for 1.4.2.
  void SetUp() override {
    AppUpdateFixture::SetUp();
    // Making the key runs the minisign program; if that fails, the test stops here and failure()
    // gives the reason.
    ASSERT_TRUE(key_.made()) << key_.failure();
    package_ = HttpTestServer::patternBytes(256 * 1024);
    server_.route("/package.deb", {.text = package_});
    // info_ is kept so that a test can change one entry and call startWithInfo again.
    info_ = runtime::Value{{"CFBundleShortVersionString", "1.4.1"}, {"TNUpdatePublicKey", key_.publicKeyLine()}};
    startWithInfo();
    // "-t" sets the trusted comment; the other-version cases show that its text must be exactly
    // "version:" followed by the version argument.
    const auto made = key_.sign(package_, {"-t", "version:1.4.2"});
    ASSERT_TRUE(made) << key_.failure();
    signature_ = *made;
  }

  // A runtime whose bundle's Info.json is info_.
  void startWithInfo() {
    // Info.json is written again on each call, so a later startWithInfo replaces what the previous
    // runtime was given.
    const std::string folder = root_ + "/share";
    write(folder + "/Info.json", info_.dump());
    bundle_ = platform::Bundle::atPath(folder);
    startWith(workspace_);
  }

  // Calls downloadAndOpenDmg with the package URL, the version (by default 1.4.2, the one
  // signature_ is for) and options, and returns the call id for resolved or rejected.
  runtime::ScriptedTransport::CallId downloadWith(Value options, Value version = "1.4.2") {
    return transport_->call("TNAppUpdate", "downloadAndOpenDmg",
                            Value::array({server_.url("/package.deb"), std::move(version), std::move(options)}));
  }

  // Unlike key_.sign, a failure here counts as a test failure and returns an empty string, so a
  // list of cases can still be built.
  std::string signatureOf(const std::string& bytes, const std::vector<std::string>& options) {
    auto made = key_.sign(bytes, options);
    EXPECT_TRUE(made) << key_.failure();
    return made.value_or("");
  }

  // The older package of that name, alone in the folder, as it was; nothing opened.
  void expectOlderPackageAloneAndNothingOpened() {
    // The text is compared rather than printed, so a failure reports only its size instead of
    // dumping a whole package.
    const std::string held = tn::testing::TempFolder::read(destination());
    EXPECT_TRUE(held == kOlder) << "the destination holds " << held.size() << " other bytes";
    // Basename of the destination; the folder must hold only that name, so no temporary or partial
    // file may be left beside it.
    platform::GCharPtr name(g_path_get_basename(destination().c_str()));
    EXPECT_EQ(entries(downloads_), std::vector<std::string>{name.get()});
    EXPECT_TRUE(workspace_->openedURLs().empty());
  }

  // Refused with E_BAD_SIGNATURE and message before anything was asked of the server.
  void expectRefusedBeforeAnyRequest(runtime::ScriptedTransport::CallId id, const std::string& message) {
    const auto rejection = rejected(id);
    EXPECT_EQ(rejection.code, "E_BAD_SIGNATURE");
    EXPECT_EQ(rejection.message, message);
    // The refusal must carry only a code and a message, with no nested error.
    EXPECT_FALSE(rejection.error.has_value());
    EXPECT_TRUE(server_.requests().empty());
    expectOlderPackageAloneAndNothingOpened();
  }

  MinisignKey key_;
  std::string package_;
  std::string signature_;
  Value info_;
};

TEST_F(AppUpdateSignatureTest, APackageSignedForThisVersionIsSavedAndOpened) {
  // The older file is written back after each case, so every case has to replace it.
  write(destination(), kOlder);
  std::string crlf;
  // The same signature with each LF turned into CR LF, to show that line ends of either kind are
  // read.
  for (const char c : signature_) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  struct Case {
    const char* name;
    Value options;
  };
  const Case cases[] = {
      {"as minisign wrote it", {{"signature", signature_}}},
      {"with the package's checksum too", {{"signature", signature_}, {"sha256", sha256Of(package_)}}},
      {"lines ending in CR LF", {{"signature", crlf}}},
      {"no line end after the last line", {{"signature", signature_.substr(0, signature_.size() - 1)}}},
      // The untrusted comment is, as its name says, signed by nothing.
      {"another untrusted comment", {{"signature", signatureOf(package_, {"-t", "version:1.4.2", "-c", "anything"})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opens from earlier cases are counted first, so each case must add exactly one.
    const std::size_t opensBefore = workspace_->openedURLs().size();
    EXPECT_EQ(resolved(downloadWith(c.options))["path"], destination());
    EXPECT_TRUE(tn::testing::TempFolder::read(destination()) == package_);
    EXPECT_EQ(workspace_->openedURLs().size(), opensBefore + 1);
    write(destination(), kOlder);
  }
}

TEST_F(AppUpdateSignatureTest, SignaturesThatDoNotPassAreRefusedBeforeAnyRequest) {
  write(destination(), kOlder);
  MinisignKey otherKey;
  ASSERT_TRUE(otherKey.made()) << otherKey.failure();
  // lines(n) is the first n lines of signature_ with their line ends; for a four-line file,
  // lines(3) is the signature without its last line.
  const auto lines = [&](std::size_t count) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < count; ++i) end = signature_.find('\n', end) + 1;
    return signature_.substr(0, end);
  };
  // Text after the second line end: for a four-line signature, its last two lines.
  const auto lastTwoLines = [](const std::string& text) {
    return text.substr(text.find('\n', text.find('\n') + 1) + 1);
  };
  // An older release's signature with its comment rewritten, and the signature of another package
  // for this version: each line as minisign writes it, but the global signature binds neither.
  std::string renamedComment = signatureOf(package_, {"-t", "version:1.4.1"});
  // 13 is the length of "version:1.4.1", so only the comment text changes, while the global
  // signature still covers the old comment.
  renamedComment.replace(renamedComment.find("version:1.4.1"), 13, "version:1.4.2");
  // A valid signature for other bytes at the right version; its last two lines are joined below to
  // this package's first two lines.
  const std::string otherPackage = signatureOf("another package", {"-t", "version:1.4.2"});
  struct Case {
    const char* name;
    Value options;
    Value version;
    const char* message;
  };
  // Every case must end in E_BAD_SIGNATURE with the listed message, with no request made. The
  // numeric version 142 matches no comment, so even a correct signature fails as made for another
  // version.
  const Case cases[] = {
      {"no options", nullptr, "1.4.2", kNoSignature},
      {"no signature", {{"sha256", sha256Of(package_)}}, "1.4.2", kNoSignature},
      {"a null signature", {{"signature", nullptr}}, "1.4.2", kNoSignature},
      {"a number", {{"signature", 7}}, "1.4.2", kUnreadable},
      {"empty", {{"signature", ""}}, "1.4.2", kUnreadable},
      {"the signature line alone", {{"signature", signature_.substr(signature_.find('\n') + 1)}}, "1.4.2", kUnreadable},
      {"three lines", {{"signature", lines(3)}}, "1.4.2", kUnreadable},
      {"a fifth line", {{"signature", signature_ + "more\n"}}, "1.4.2", kUnreadable},
      {"a megabyte of text", {{"signature", signature_ + std::string(1 << 20, '\n')}}, "1.4.2", kUnreadable},
      {"the public key", {{"signature", "untrusted comment: x\n" + key_.publicKeyLine() + "\n"}}, "1.4.2", kUnreadable},
      {"made with another key", {{"signature", *otherKey.sign(package_, {"-t", "version:1.4.2"})}}, "1.4.2", kOtherKey},
      {"legacy", {{"signature", signatureOf(package_, {"-l", "-t", "version:1.4.2"})}}, "1.4.2", kLegacy},
      {"for another version", {{"signature", signatureOf(package_, {"-t", "version:1.4.1"})}}, "1.4.2", kOtherVersion},
      {"for a longer version", {{"signature", signatureOf(package_, {"-t", "version:1.4.20"})}}, "1.4.2", kOtherVersion},
      {"for a shorter version", {{"signature", signatureOf(package_, {"-t", "version:1.4"})}}, "1.4.2", kOtherVersion},
      {"the version alone", {{"signature", signatureOf(package_, {"-t", "1.4.2"})}}, "1.4.2", kOtherVersion},
      {"minisign's default comment", {{"signature", signatureOf(package_, {})}}, "1.4.2", kOtherVersion},
      {"a version that is no string", {{"signature", signature_}}, 142, kOtherVersion},
      {"a comment changed to this version", {{"signature", renamedComment}}, "1.4.2", kNotVerified},
      {"another package's comment and global signature", {{"signature", lines(2) + lastTwoLines(otherPackage)}}, "1.4.2",
       kNotVerified},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefusedBeforeAnyRequest(downloadWith(c.options, c.version), c.message);
  }
}

// Every byte of the signature file but the untrusted comment's own text, each changed in turn.
TEST_F(AppUpdateSignatureTest, AFlippedByteAnywhereInTheSignatureIsRefusedBeforeAnyRequest) {
  write(destination(), kOlder);
  // The first line end closes the untrusted comment line.
  const std::size_t commentTextEnd = signature_.find('\n');
  ASSERT_NE(commentTextEnd, std::string::npos);
  // The comment text between this prefix and commentTextEnd is not covered by the signature, so
  // those bytes are skipped. For example, with a prefix of 19 bytes and a first line end at 40,
  // indexes 19 to 39 are skipped, while the prefix itself is still flipped.
  const std::size_t commentTextStart = std::string("untrusted comment: ").size();
  std::size_t tried = 0;
  for (std::size_t index = 0; index < signature_.size(); ++index) {
    if (index >= commentTextStart && index < commentTextEnd) continue;
    SCOPED_TRACE("byte " + std::to_string(index) + " of " + std::to_string(signature_.size()));
    // Only the code is checked, since the message depends on which byte was changed.
    const auto rejection = rejected(downloadWith({{"signature", flipped(signature_, index)}}));
    EXPECT_EQ(rejection.code, "E_BAD_SIGNATURE");
    ++tried;
  }
  EXPECT_GT(tried, 200u);  // the four lines of a prehashed signature
  EXPECT_TRUE(server_.requests().empty());
  expectOlderPackageAloneAndNothingOpened();
}

TEST_F(AppUpdateSignatureTest, AKeyInInfoJsonThatIsNoKeyRefusesEveryDownload) {
  write(destination(), kOlder);
  // Raw bytes of the valid public key, used to build the malformed keys below.
  const std::string keyBytes = unbase64(key_.publicKeyLine());
  // The size is asserted so that the substr offsets used below stay inside the string.
  ASSERT_EQ(keyBytes.size(), 42u);
  // The neutral element: an encoding of a point, but of one of small order, which is no key.
  const std::string neutral = keyBytes.substr(0, 10) + '\x01' + std::string(31, '\0');
  // The values cover wrong types, a valid line with extra, missing or surrounding text, altered or
  // lengthened bytes, a point of small order, and text that is not base64.
  const Value keys[] = {
      "",
      nullptr,
      42,
      Value::array({key_.publicKeyLine()}),
      "untrusted comment: minisign public key\n" + key_.publicKeyLine(),
      key_.publicKeyLine() + "\n",
      " " + key_.publicKeyLine(),
      key_.publicKeyLine().substr(0, key_.publicKeyLine().size() - 4),
      base64("ED" + keyBytes.substr(2)),
      base64(keyBytes + "x"),
      base64(neutral),
      "not base64 at all",
  };
  for (const auto& key : keys) {
    SCOPED_TRACE(key.dump());
    // startWithInfo rewrites Info.json with this key and starts a new runtime with it.
    info_["TNUpdatePublicKey"] = key;
    startWithInfo();
    // Both no signature and a valid signature give kKeyNotValid, so a bad key is judged before any
    // signature.
    for (const Value& options : {Value(nullptr), Value{{"signature", signature_}}}) {
      expectRefusedBeforeAnyRequest(downloadWith(options), kKeyNotValid);
    }
  }
}

// The address and the checksum option are judged first, a download in progress last.
TEST_F(AppUpdateSignatureTest, TheSignatureIsCheckedAfterTheAddressAndChecksumAndBeforeBusy) {
  // An empty options object has no signature but nothing for the checksum step to refuse.
  const Value noSignature = Value::object();
  const auto badAddress =
      transport_->call("TNAppUpdate", "downloadAndOpenDmg", Value::array({"no scheme", "1.4.2", noSignature}));
  EXPECT_EQ(rejected(badAddress).code, "E_BAD_URL");
  EXPECT_EQ(rejected(downloadWith({{"sha256", "xyz"}})).code, "E_BAD_CHECKSUM");
  // Options given as a bare string instead of an object are refused as a checksum error.
  EXPECT_EQ(rejected(downloadWith("a digest passed bare")).code, "E_BAD_CHECKSUM");

  // The gate holds the first download open after 1024 bytes, so the next calls meet a download in
  // progress.
  server_.route("/gated", {.text = package_, .gateAfter = 1024});
  const auto first = transport_->call("TNAppUpdate", "downloadAndOpenDmg",
                                      Value::array({server_.url("/gated"), "1.4.2", Value{{"signature", signature_}}}));
  ASSERT_TRUE(runMainUntil([&] { return !server_.requests().empty(); }));
  // While busy, a call without a signature still gets E_BAD_SIGNATURE rather than E_BUSY, which
  // shows the signature is checked first.
  EXPECT_EQ(rejected(downloadWith(noSignature)).code, "E_BAD_SIGNATURE");
  EXPECT_EQ(rejected(downloadWith({{"signature", signature_}})).code, "E_BUSY");
  server_.openGate();
  EXPECT_EQ(resolved(first)["path"], destination());
  // Only the gated request reached the server; both refused calls stopped before asking it.
  EXPECT_EQ(server_.requests(), std::vector<std::string>{"/gated"});
}

TEST_F(AppUpdateSignatureTest, APackageChangedOnItsWayIsRefusedAfterTheTransfer) {
  write(destination(), kOlder);
  struct Case {
    const char* name;
    std::string served;
  };
  // Each body differs from the signed package by one changed, added or removed byte, or is empty.
  const Case cases[] = {
      {"first byte flipped", flipped(package_, 0)},
      {"a middle byte flipped", flipped(package_, package_.size() / 2)},
      {"last byte flipped", flipped(package_, package_.size() - 1)},
      {"one byte more", package_ + "x"},
      {"one byte less", package_.substr(0, package_.size() - 1)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the served bytes change per case; the signature stays the one made for the original
    // package.
    server_.route("/package.deb", {.text = c.served});
    const std::size_t requestsBefore = server_.requests().size();
    const auto rejection = rejected(downloadWith({{"signature", signature_}}));
    EXPECT_EQ(rejection.code, "E_DOWNLOAD");
    EXPECT_EQ(rejection.message, kNotSigned);
    EXPECT_FALSE(rejection.error.has_value());
    // Exactly one request per case: this refusal comes after the transfer, not before it.
    EXPECT_EQ(server_.requests().size(), requestsBefore + 1);
    expectOlderPackageAloneAndNothingOpened();
  }
}

// A checksum given as well is judged first; one that matches what came does not stand in for the
// publisher's signature.
TEST_F(AppUpdateSignatureTest, TheChecksumIsJudgedBeforeTheSignatureAndDoesNotReplaceIt) {
  write(destination(), kOlder);
  const std::string altered = flipped(package_, 100);
  server_.route("/package.deb", {.text = altered});
  // The genuine package's digest does not match the altered body, so the checksum step refuses
  // before the signature is judged.
  const auto wrongSum = rejected(downloadWith({{"signature", signature_}, {"sha256", sha256Of(package_)}}));
  EXPECT_EQ(wrongSum.code, "E_DOWNLOAD");
  EXPECT_EQ(wrongSum.message, "The downloaded update does not match its checksum");
  // The altered body's own digest passes the checksum step, yet the signature still refuses it.
  const auto rightSum = rejected(downloadWith({{"signature", signature_}, {"sha256", sha256Of(altered)}}));
  EXPECT_EQ(rightSum.code, "E_DOWNLOAD");
  EXPECT_EQ(rightSum.message, kNotSigned);
  expectOlderPackageAloneAndNothingOpened();
}

// With no key in Info.json (the build's own has none) a signature is not read at all.
TEST_F(AppUpdateSignatureTest, WithNoKeyNoSignatureIsChecked) {
  // Without a key, any signature option, even a number or missing, is ignored and the download is
  // saved.
  info_.erase("TNUpdatePublicKey");
  startWithInfo();
  for (const Value& options : {Value(nullptr), Value{{"signature", "not a signature"}}, Value{{"signature", 7}}}) {
    SCOPED_TRACE(options.dump());
    EXPECT_EQ(resolved(downloadWith(options))["path"], destination());
    EXPECT_TRUE(tn::testing::TempFolder::read(destination()) == package_);
  }
  // Confirms that the runtime's bundle really lacks the key, so the passes above did not rely on
  // one left over.
  EXPECT_FALSE(platform::Bundle::main()->infoValue("TNUpdatePublicKey").has_value());
}

}  // namespace
}  // namespace tn::testing
