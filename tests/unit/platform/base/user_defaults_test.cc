/*
 * Tests UserDefaults, a JSON key-value store that lives in memory or is backed by a file. Values
 * change in memory at once, while disk writes run later on another thread and are coalesced.
 * synchronize waits for those writes, and destroying the store also leaves the file current.
 * WriteProbe wraps the atomic file writer to count writes, record the writing thread and hold back
 * the first write. That lets the tests check how many writes a burst of changes produces and that
 * a concurrent reader never sees a partial file.
 */
#include "platform/base/user_defaults.h"

#include "tests/unit/platform/base/temp_folder.h"

#include "platform/base/data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

// get returns an empty optional for a missing key, but a JSON null stored with set is a present
// value. Removing a key that was never set is expected to pass quietly.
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

TEST(UserDefaultsTest, ChangesArePersistedByTheTimeTheDefaultsAreGone) {
  tn::testing::TempFolder folder;
  // The nested folders do not exist yet, so this also checks that the store creates parent
  // directories when it first writes.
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
  // Empty text, invalid JSON, a JSON array and a bare number all lack a top-level object. Each
  // must load as an empty store that can still be written and read back.
  for (const char* text : {"", "{broken", "[1,2]", "42"}) {
    SCOPED_TRACE(text);
    const std::string file = folder.write("defaults.json", text);
    auto defaults = UserDefaults::atPath(file);
    EXPECT_FALSE(defaults->get("k"));
    defaults->set("k", 1);
    defaults->synchronize();
    EXPECT_EQ(UserDefaults::atPath(file)->get("k"), nlohmann::json(1));
  }
}

// Four threads each set ten distinct keys on one shared store. After synchronize all 40 must be on
// disk, so no concurrent set may overwrite another thread's snapshot.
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
  defaults->synchronize();
  auto reread = UserDefaults::atPath(file);
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 10; ++i) EXPECT_EQ(reread->get("t" + std::to_string(t) + "-" + std::to_string(i)), nlohmann::json(i));
  }
}

// Counts and checks the writes a store makes, passing them on to the real atomic write. The
// first write can be held back until the test lets it go.
class WriteProbe {
 public:
  // The writer captures this, so the probe must outlive any store using it. The counter and thread
  // list are updated under the mutex because writes run off the test thread. The atomic exchange
  // lets only the first call fulfil the promise and, if asked, wait on the gate before the real
  // write.
  UserDefaults::FileWriter writer() {
    return [this](const std::string& path, std::span<const std::uint8_t> bytes) {
      {
        std::lock_guard lock(mutex_);
        ++writes_;
        threads_.push_back(std::this_thread::get_id());
      }
      if (!firstSeen_.exchange(true)) {
        firstStarted_.set_value();
        if (holdFirst_) gate_.wait();
      }
      return writeAtomically(path, bytes);
    };
  }
  // Must be called before writer() is handed to a store, because the writer reads holdFirst_ and
  // gate_ without taking the mutex.
  void holdFirstWrite(std::shared_future<void> gate) {
    holdFirst_ = true;
    gate_ = std::move(gate);
  }
  // A promise's future can be taken only once, so this may be called at most once per probe.
  std::future<void> firstWriteStarted() { return firstStarted_.get_future(); }
  int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  int writes_ = 0;
  std::vector<std::thread::id> threads_;
  bool holdFirst_ = false;
  std::atomic<bool> firstSeen_ = false;
  std::promise<void> firstStarted_;
  std::shared_future<void> gate_;
};

// Parsing without exceptions turns a missing, empty or partial file into a discarded JSON value
// instead of an error. Tests then compare that value or check it with is_object.
nlohmann::json fileContents(const std::string& file) {
  return nlohmann::json::parse(tn::testing::TempFolder::read(file), nullptr, /*allow_exceptions=*/false);
}

// The first write blocks inside the probe until release is set, so further changes pile up behind
// it. The test checks that memory updated at once and that the write ran on a thread other than
// the caller's. It also checks that the whole burst cost at most two writes.
TEST(UserDefaultsTest, ABurstOfChangesBecomesAFewWritesOffTheCallersThread) {
  tn::testing::TempFolder folder;
  const std::string file = folder.file("defaults.json");
  WriteProbe probe;
  std::promise<void> release;
  probe.holdFirstWrite(release.get_future().share());
  auto firstWriteStarted = probe.firstWriteStarted();
  auto defaults = UserDefaults::atPath(file, probe.writer());
  constexpr int kChanges = 200;
  nlohmann::json expected = nlohmann::json::object();
  // Over 200 rounds the frame key takes 200 values, and a step key is added every tenth round,
  // giving steps 0 to 19. expected keeps only the final frame, with width 800 + 199 = 999.
  for (int i = 0; i < kChanges; ++i) {
    // As a window being dragged does: one key, many values, then a second key now and then.
    defaults->set("WindowFrame main", nlohmann::json::array({0, 0, 800 + i, 600}));
    if (i % 10 == 0) defaults->set("step" + std::to_string(i / 10), i);
    if (i % 10 == 0) expected["step" + std::to_string(i / 10)] = i;
  }
  expected["WindowFrame main"] = nlohmann::json::array({0, 0, 800 + kChanges - 1, 600});
  EXPECT_EQ(defaults->get("WindowFrame main"), expected["WindowFrame main"]) << "memory changes at once";
  // The write comes by itself, on the store's queue; it is held there while the burst goes on.
  firstWriteStarted.wait();
  // front() is the thread that made the first write, which must not be the test's own thread.
  EXPECT_NE(probe.threads().front(), std::this_thread::get_id());
  // This change arrives while the first write is held, after that write took its snapshot, so it
  // can only reach the file through a second write.
  defaults->set("late", true);
  expected["late"] = true;
  release.set_value();
  defaults->synchronize();

  // The write held during the burst, and one for what came after its snapshot.
  EXPECT_GE(probe.writes(), 1);
  EXPECT_LE(probe.writes(), 2);
  EXPECT_EQ(fileContents(file), expected);
}

// An equal value and the removal of a missing key leave the contents unchanged, so no write is
// expected. The count stays at the one write from the first set.
TEST(UserDefaultsTest, SettingTheSameValueAgainWritesNothing) {
  tn::testing::TempFolder folder;
  WriteProbe probe;
  auto defaults = UserDefaults::atPath(folder.file("defaults.json"), probe.writer());
  defaults->set("k", nlohmann::json::array({1, 2}));
  defaults->synchronize();
  EXPECT_EQ(probe.writes(), 1);
  defaults->set("k", nlohmann::json::array({1, 2}));
  defaults->remove("absent");
  defaults->synchronize();
  EXPECT_EQ(probe.writes(), 1);
}

// Three threads each set their own key 50 times and sometimes remove it. The last step, i = 49,
// ends on a set because 49 % 7 is 0, not 3, so each key ends at 49 in memory and the file must
// match.
TEST(UserDefaultsTest, FileEqualsMemoryAfterSynchronize) {
  tn::testing::TempFolder folder;
  const std::string file = folder.file("sub/defaults.json");
  auto defaults = UserDefaults::atPath(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        defaults->set("t" + std::to_string(t), i);
        if (i % 7 == 3) defaults->remove("t" + std::to_string(t));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  defaults->synchronize();
  nlohmann::json memory = nlohmann::json::object();
  for (int t = 0; t < 3; ++t) {
    if (auto value = defaults->get("t" + std::to_string(t))) memory["t" + std::to_string(t)] = *value;
  }
  EXPECT_EQ(fileContents(file), memory);
  EXPECT_EQ(memory, nlohmann::json({{"t0", 49}, {"t1", 49}, {"t2", 49}}));
}

TEST(UserDefaultsTest, AReaderNeverSeesATornFile) {
  tn::testing::TempFolder folder;
  const std::string file = folder.file("defaults.json");
  auto defaults = UserDefaults::atPath(file);
  // A 64 KiB value makes each file write large enough that a write done in place could be read
  // half finished.
  defaults->set("big", std::string(64 * 1024, 'a'));
  defaults->synchronize();
  std::atomic<bool> stop = false;
  std::atomic<int> torn = 0;
  std::atomic<int> reads = 0;
  std::thread reader([&] {
    while (!stop) {
      const auto values = fileContents(file);
      if (!values.is_object() || !values.contains("big")) ++torn;
      ++reads;
    }
  });
  // Each round writes a larger value in a new letter, 64 KiB plus i KiB, and waits for it while
  // the reader keeps parsing. A read that is not an object holding "big" counts as torn.
  for (int i = 0; i < 20; ++i) {
    defaults->set("big", std::string(64 * 1024 + i * 1024, static_cast<char>('a' + i)));
    defaults->synchronize();
  }
  while (reads.load() < 2) std::this_thread::yield();
  stop = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace platform
