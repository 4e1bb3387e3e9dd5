// The one owner template: every handle closed exactly once, whatever moves it.
#include "base/owned_handle.h"
#include "base/scope_exit.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

std::vector<int> gClosed;

struct FakeTraits {
  using Handle = int;
  static int invalid() { return -1; }
  static bool isValid(int h) { return h >= 0; }
  static void close(int h) { gClosed.push_back(h); }
};
using Fake = OwnedHandle<FakeTraits>;

class OwnedHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { gClosed.clear(); }
};

}  // namespace

TEST_F(OwnedHandleTest, ClosesOnceAtTheEndOfItsScope) {
  { Fake a(3); }
  { Fake none; }
  EXPECT_EQ(gClosed, std::vector<int>{3});
}

TEST_F(OwnedHandleTest, MovesHandOwnershipOverWithoutClosing) {
  {
    Fake a(4);
    Fake b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), 4);
    Fake c(5);
    c = std::move(b);  // closes 5, takes 4
    EXPECT_EQ(gClosed, std::vector<int>{5});
    c = std::move(c);  // self-move keeps the handle
    EXPECT_EQ(c.get(), 4);
  }
  EXPECT_EQ(gClosed, (std::vector<int>{5, 4}));
}

TEST_F(OwnedHandleTest, ReleaseGivesUpResetAndPutCloseFirst) {
  Fake a(6);
  EXPECT_EQ(a.release(), 6);
  EXPECT_FALSE(a);
  a.reset(7);
  a.reset(8);
  EXPECT_EQ(gClosed, std::vector<int>{7});
  *a.put() = 9;  // as a function returning a handle through a pointer would
  EXPECT_EQ(gClosed, (std::vector<int>{7, 8}));
  EXPECT_EQ(a.get(), 9);
  a.reset();
  EXPECT_EQ(gClosed, (std::vector<int>{7, 8, 9}));
}

// The scope guard beside it: the undo runs once at the end of its scope,
// never after dismiss, and a move hands the duty over rather than doubling it.
TEST(ScopeExitTest, RunsOnceUnlessDismissed) {
  struct Case {
    bool dismiss;
    bool move;
    int runs;
  };
  const Case cases[] = {{false, false, 1}, {true, false, 0}, {false, true, 1}, {true, true, 0}};
  for (const Case& c : cases) {
    int runs = 0;
    {
      auto guard = onScopeExit([&runs] { ++runs; });
      if (c.move) {
        auto moved = std::move(guard);
        if (c.dismiss) moved.dismiss();
      } else if (c.dismiss) {
        guard.dismiss();
      }
      if (c.move) EXPECT_EQ(runs, c.runs) << "the moved guard ran at the end of its own scope";
    }
    EXPECT_EQ(runs, c.runs) << "dismiss " << c.dismiss << ", move " << c.move;
  }
}
