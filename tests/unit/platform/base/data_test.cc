#include "platform/base/data.h"

#include "tests/unit/platform/base/temp_folder.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

namespace platform {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64DecodeStrictTest, AcceptsOnlyCanonicalStandardBase64) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> decoded;  // none: must fail
  };
  using namespace std::string_view_literals;
  const Case cases[] = {
      // Valid, with and without padding.
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"AAAA", "\0\0\0"sv},
      {"+/+/", "\xfb\xff\xbf"},
      // Line breaks and white space, in a middle group and in the last one.
      {"Zm9\nYmFy", std::nullopt},
      {"Zm9vYmF\n", std::nullopt},
      {"Zm9vYmFy\r\n", std::nullopt},
      {"Zm9v YmF", std::nullopt},
      {"Zm9vYmFy    ", std::nullopt},
      {"\tZm9vYmF", std::nullopt},
      // URL-safe alphabet.
      {"-_-_", std::nullopt},
      {"Zm9v-_8=", std::nullopt},
      // Missing, bad and misplaced padding; length not a multiple of 4.
      {"Zg", std::nullopt},
      {"Zg=", std::nullopt},
      {"Zm9vYg", std::nullopt},
      {"Zm9vY", std::nullopt},
      {"Z===", std::nullopt},
      {"====", std::nullopt},
      {"Zg=a", std::nullopt},
      {"Zm=v", std::nullopt},
      {"=Zm9", std::nullopt},
      {"Zg==Zg==", std::nullopt},
      {"Zg==Zm9v", std::nullopt},
      {"Zm9vYg===", std::nullopt},
      // Non-zero unused bits in the last group: rejected, so each byte string has one text.
      {"Zh==", std::nullopt},
      {"Zm9=", std::nullopt},
      // Bytes outside ASCII and NUL.
      {"Zm9\xff", std::nullopt},
      {"Zm9\0"sv, std::nullopt},
  };
  // The check without decoding and the decoding into reused memory hold to the same rules; the
  // reused buffer starts each case holding the previous case's bytes, or more.
  std::vector<std::uint8_t> reused(64, 0xee);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    const auto decoded = base64DecodeStrict(c.text);
    EXPECT_EQ(base64IsStrict(c.text), c.decoded.has_value());
    EXPECT_EQ(base64DecodeStrictInto(c.text, reused), c.decoded.has_value());
    if (c.decoded) {
      ASSERT_TRUE(decoded);
      EXPECT_EQ(*decoded, bytes(*c.decoded));
      EXPECT_EQ(reused, bytes(*c.decoded));
    } else {
      EXPECT_FALSE(decoded);
      EXPECT_TRUE(reused.empty());
    }
  }
}

// Every byte value, at every length modulo 3, round-trips through GLib's encoder.
TEST(Base64DecodeStrictTest, DecodesWhatGLibEncodes) {
  std::vector<std::uint8_t> data;
  for (int length = 0; length <= 515; ++length) {
    const std::string text = [&] {
      gchar* encoded = g_base64_encode(data.data(), data.size());
      std::string s(encoded);
      g_free(encoded);
      return s;
    }();
    const auto decoded = base64DecodeStrict(text);
    ASSERT_TRUE(decoded) << "length " << length;
    ASSERT_EQ(*decoded, data) << "length " << length;
    data.push_back(static_cast<std::uint8_t>(length * 7 + 3));
  }
}

// Every byte value at every position of texts of every length up to a few blocks of the check,
// starting at every alignment: a byte outside the alphabet anywhere is refused, wherever it falls
// in a block of the check or in the bytes after the last whole block. The check agrees with the
// decoder, whose byte-by-byte tables are the reference.
TEST(Base64DecodeStrictTest, CheckFindsEveryByteOutsideTheAlphabetAtEveryPosition) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string buffer(16 + 200, 'A');
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = kAlphabet[(i * 7) % kAlphabet.size()];
  for (std::size_t length = 4; length <= 200; length += 4) {
    const std::size_t align = length % 16;
    const std::string_view text(buffer.data() + align, length);
    ASSERT_TRUE(base64IsStrict(text)) << "length " << length;
    for (std::size_t at = 0; at < length; ++at) {
      const char kept = buffer[align + at];
      for (int value = 0; value < 256; ++value) {
        buffer[align + at] = static_cast<char>(value);
        const bool inAlphabet = kAlphabet.find(static_cast<char>(value)) != std::string_view::npos;
        const bool decodes = base64DecodeStrict(text).has_value();
        // Before the last group only the alphabet matters; in it, padding and unused bits too.
        if (at + 4 < length) {
          ASSERT_EQ(decodes, inAlphabet) << "length " << length << " at " << at << " byte " << value;
        }
        ASSERT_EQ(base64IsStrict(text), decodes) << "length " << length << " at " << at << " byte " << value;
      }
      buffer[align + at] = kept;
    }
  }
}

// A text long enough to be checked in pieces side by side: a byte outside the alphabet at either
// side of each place the text could be cut, and at its very start and just before the last group,
// is found.
TEST(Base64DecodeStrictTest, CheckOfALongTextFindsABadByteAnywhere) {
  std::string text(56u << 20, 'A');
  ASSERT_TRUE(base64IsStrict(text));
  std::set<std::size_t> places = {0, 1, text.size() - 5};
  for (std::size_t pieces = 2; pieces <= 7; ++pieces) {
    const std::size_t piece = (text.size() - 4) / pieces;
    for (std::size_t i = 1; i < pieces; ++i) places.insert({i * piece - 1, i * piece});
  }
  for (const std::size_t at : places) {
    const char bad = at % 2 ? '=' : '\xff';
    text[at] = bad;
    ASSERT_FALSE(base64IsStrict(text)) << "at " << at << " byte " << static_cast<int>(bad);
    text[at] = 'A';
  }
  ASSERT_TRUE(base64IsStrict(text));
}

// Every padded last group ("xx==", "xxx="): accepted exactly when it is what GLib's encoder
// writes for the bytes it decodes to, so unused bits and padding are all checked.
TEST(Base64DecodeStrictTest, PaddedGroupsAreAcceptedExactlyWhenCanonical) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  int accepted = 0;
  std::string text = "Zm9v....";
  const auto check = [&] {
    const auto decoded = base64DecodeStrict(text);
    if (!decoded) return;
    ++accepted;
    gchar* encoded = g_base64_encode(decoded->data(), decoded->size());
    EXPECT_EQ(text, encoded);
    g_free(encoded);
  };
  for (int a = 0; a < 64; ++a) {
    for (int b = 0; b < 64; ++b) {
      text[4] = kAlphabet[a];
      text[5] = kAlphabet[b];
      text[6] = text[7] = '=';
      check();
      for (int c = 0; c < 64; ++c) {
        text[6] = kAlphabet[c];
        check();
      }
    }
  }
  EXPECT_EQ(accepted, 64 * 4 + 64 * 64 * 16);  // one in 16 "xx==", one in 4 "xxx="
}

TEST(WriteAtomicallyTest, WritesANewFileAndReplacesAnOldOneWhole) {
  tn::testing::TempFolder folder;
  const std::string path = folder.file("export.csv");

  ASSERT_TRUE(writeAtomically(path, bytes("a much longer first version of the file")));
  EXPECT_EQ(tn::testing::TempFolder::read(path), "a much longer first version of the file");

  ASSERT_TRUE(writeAtomically(path, bytes("short")));
  EXPECT_EQ(tn::testing::TempFolder::read(path), "short");

  ASSERT_TRUE(writeAtomically(path, {}));
  EXPECT_EQ(tn::testing::TempFolder::read(path), "");
  EXPECT_EQ(tn::testing::TempFolder::entries(folder.path()), std::set<std::string>{"export.csv"});

  // Readable and writable as far as the umask allows, as any new file the user makes.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  GStatBuf info{};
  ASSERT_EQ(g_stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
}

// The write itself fails half way. Tests run as root, where mode bits do not stop a write, so
// the failure comes from a file-size limit (RLIMIT_FSIZE), which binds root too.
TEST(WriteAtomicallyTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
  tn::testing::TempFolder folder;
  const std::string path = folder.write("export.csv", "old contents");

  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = previous;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const auto result = writeAtomically(path, std::vector<std::uint8_t>(64 * 1024, 'x'));
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error::fromErrno(EFBIG));
  EXPECT_EQ(tn::testing::TempFolder::read(path), "old contents");
  EXPECT_EQ(tn::testing::TempFolder::entries(folder.path()), std::set<std::string>{"export.csv"});
}

TEST(WriteAtomicallyTest, FailedRenameLeavesNoTemporaryFile) {
  tn::testing::TempFolder folder;
  // A non-empty folder at the destination cannot be replaced by a file.
  const std::string destination = folder.file("taken");
  ASSERT_EQ(g_mkdir(destination.c_str(), 0700), 0);
  folder.write("taken/inside", "kept");

  const auto result = writeAtomically(destination, bytes("new"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().domain, kPosixErrorDomain);
  EXPECT_EQ(result.error(), Error::fromErrno(static_cast<int>(result.error().code)));
  EXPECT_EQ(tn::testing::TempFolder::read(folder.file("taken/inside")), "kept");
  EXPECT_EQ(tn::testing::TempFolder::entries(folder.path()), std::set<std::string>{"taken"});
}

TEST(WriteAtomicallyTest, MissingFolderIsAnError) {
  tn::testing::TempFolder folder;
  const auto result = writeAtomically(folder.file("no/such/file"), bytes("x"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error::fromErrno(ENOENT));
}

}  // namespace
}  // namespace platform
