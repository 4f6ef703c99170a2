#include "platform/base/user_defaults.h"

#include "tests/unit/platform/base/temp_folder.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

TEST(UserDefaultsTest, SetGetRemoveInMemory) {
  auto defaults = UserDefaults::inMemory();
  EXPECT_FALSE(defaults->get("k"));
  defaults->set("k", {{"x", 1}});
  EXPECT_EQ(defaults->get("k"), nlohmann::json({{"x", 1}}));
  defaults->set("k", nullptr);  // null is a value, not a removal
  EXPECT_EQ(defaults->get("k"), nlohmann::json(nullptr));
  defaults->remove("k");
  EXPECT_FALSE(defaults->get("k"));
  defaults->remove("never-set");
}

TEST(UserDefaultsTest, ChangesArePersistedAtOnce) {
  tn::testing::TempFolder folder;
  const std::string file = folder.file("config/tallynest/defaults.json");  // folders made on demand
  {
    auto defaults = UserDefaults::atPath(file);
    defaults->set("NSWindow Frame main", "0 0 800 600");
    defaults->set("count", 3);
    defaults->set("gone", true);
    defaults->remove("gone");
  }
  auto reread = UserDefaults::atPath(file);
  EXPECT_EQ(reread->get("NSWindow Frame main"), nlohmann::json("0 0 800 600"));
  EXPECT_EQ(reread->get("count"), nlohmann::json(3));
  EXPECT_FALSE(reread->get("gone"));
}

TEST(UserDefaultsTest, UnreadableFileStartsEmpty) {
  tn::testing::TempFolder folder;
  for (const char* text : {"", "{broken", "[1,2]", "42"}) {
    SCOPED_TRACE(text);
    const std::string file = folder.write("defaults.json", text);
    auto defaults = UserDefaults::atPath(file);
    EXPECT_FALSE(defaults->get("k"));
    defaults->set("k", 1);
    EXPECT_EQ(UserDefaults::atPath(file)->get("k"), nlohmann::json(1));
  }
}

TEST(UserDefaultsTest, ConcurrentWritersLoseNothing) {
  tn::testing::TempFolder folder;
  const std::string file = folder.file("defaults.json");
  auto defaults = UserDefaults::atPath(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) defaults->set("t" + std::to_string(t) + "-" + std::to_string(i), i);
    });
  }
  for (auto& thread : threads) thread.join();
  auto reread = UserDefaults::atPath(file);
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 10; ++i) EXPECT_EQ(reread->get("t" + std::to_string(t) + "-" + std::to_string(i)), nlohmann::json(i));
  }
}

}  // namespace
}  // namespace platform
