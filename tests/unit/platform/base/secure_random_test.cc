#include "platform/base/secure_random.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace platform {
namespace {

bool allZero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(SecureRandomTest, FillsBuffersOfEverySize) {
  std::vector<std::uint8_t> empty;
  EXPECT_TRUE(secureRandomBytes(empty));

  std::vector<std::uint8_t> a(32), b(32);
  ASSERT_TRUE(secureRandomBytes(a));
  ASSERT_TRUE(secureRandomBytes(b));
  EXPECT_NE(a, b);
  EXPECT_FALSE(allZero(a));

  // getrandom(2) hands out at most 32 MiB - 1 per call: a larger buffer needs the loop over short
  // reads, and its tail must be filled too.
  std::vector<std::uint8_t> large(40u << 20);
  ASSERT_TRUE(secureRandomBytes(large));
  EXPECT_FALSE(allZero(std::span(large).last(4096)));
}

}  // namespace
}  // namespace platform
