// The picker reports each chosen file to the host's picked files, for the page that asked.
#include <string>

#include "runtime/picked_files.h"
#include "tests/unit/modules/file_exchange/file_exchange_fixture.h"

namespace {

using runtime::Value;
using tn::testing::FileExchangeFixture;

// Holds the answer until the test gives it, as a person deciding would.
class HeldPresenter : public platform::PanelPresenter {
 public:
  void answer(platform::PanelResult result) {
    auto done = std::move(done_);
    done(std::move(result));
  }
  bool showing() const { return static_cast<bool>(done_); }

 protected:
  void show(const platform::PanelSettings&, Completion done) override { done_ = std::move(done); }

 private:
  Completion done_;
};

using PickedGrantTest = FileExchangeFixture;

TEST_F(PickedGrantTest, AChosenFileIsGrantedWithItsTypeBeforeThePageHearsOfIt) {
  const std::string path = folder_.file("July statement.csv");
  answerOk(path);
  const Value result = resolved(pick(Value::object()));
  ASSERT_TRUE(result.is_object());
  const auto granted = services_.pickedFiles->find(path);
  ASSERT_TRUE(granted);
  EXPECT_EQ(granted->mediaType, "text/csv");
  EXPECT_FALSE(services_.pickedFiles->find(folder_.file("other.csv")));
}

TEST_F(PickedGrantTest, ACancelGrantsNothing) {
  answerCancel();
  EXPECT_EQ(resolved(pick(Value::object())), nullptr);
  EXPECT_FALSE(services_.pickedFiles->find(folder_.file("statement")));
}

class PickedGrantAcrossLoadsTest : public FileExchangeFixture {
 protected:
  void SetUp() override { startWith(held_); }
  std::shared_ptr<HeldPresenter> held_ = std::make_shared<HeldPresenter>();
};

// A page load while the panel is open: the file chosen afterwards is not the new page's.
TEST_F(PickedGrantAcrossLoadsTest, APickAnsweredAfterThePageWentGrantsNothing) {
  const auto id = pick(Value::object());
  ASSERT_TRUE(tn::testing::runMainUntil([&] { return held_->showing(); }));
  services_.pickedFiles->clear();
  const std::string path = folder_.file("July.csv");
  held_->answer(platform::PanelResult::ok(platform::URL::fileURLWithPath(path)));
  EXPECT_TRUE(resolved(id).is_object());
  EXPECT_FALSE(services_.pickedFiles->find(path));
}

}  // namespace
