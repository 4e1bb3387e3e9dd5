// The one owner template: every handle closed exactly once, whatever moves it.
#include "base/owned_handle.h"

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
