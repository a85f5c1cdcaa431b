// When writes become visible and durable: own reads at once, other connections after a flush,
// and nothing lost when the store ends without one.
#include <gtest/gtest.h>

#include "store_test_fixture.h"

namespace kivra {
namespace {

using SqliteDurabilityTest = test::StoreFixture;

// Follows writes from the store that made them to the connections that can see them. A write is
// pending until flush() commits it: its own store reads it at once, another connection does not.
// Ending the store commits what is pending, while discard() goes back to the last flush. The tests
// reopen the store or open a second one to tell a committed value from a pending one.
constexpr std::u16string_view kSession = u"Software\\Norhaven\\Kivra\\Host";

TEST_F(SqliteDurabilityTest, FlushedWritesSurviveAReopen) {
  ASSERT_TRUE(set_dword(*store_->create_key(kSession), u"BaudRate", 9600));
  store_->flush();
  reopen();
  auto key = store_->open_key(kSession, Store::Access::Read);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(query_dword(*key, u"BaudRate"), 9600u);
}

TEST_F(SqliteDurabilityTest, PendingWritesAreCommittedWhenTheStoreEnds) {
  auto key = store_->create_key(kSession);
  ASSERT_TRUE(set_dword(*key, u"BaudRate", 19200));
  // The key is let go first, because a living key can still write after its store object has gone,
  // as the next test shows.
  key.reset();
  reopen();  // no flush before
  key = store_->open_key(kSession, Store::Access::Read);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(query_dword(*key, u"BaudRate"), 19200u);
}

TEST_F(SqliteDurabilityTest, KeysOutlivingTheirStoreStillWriteAndCommit) {
  auto key = store_->create_key(kSession);
  store_.reset();
  ASSERT_TRUE(set_dword(*key, u"Parity", 2));
  // With the store object already gone, releasing the key is the last step before the file is
  // opened again, so the value must be committed by now.
  key.reset();
  store_ = open();
  EXPECT_EQ(query_dword(*store_->open_key(kSession, Store::Access::Read), u"Parity"), 2u);
}

TEST_F(SqliteDurabilityTest, PendingWritesAreSeenByTheirOwnStoreOnlyUntilFlushed) {
  ASSERT_TRUE(set_dword(*store_->create_key(kSession), u"Before", 1));
  store_->flush();
  ASSERT_TRUE(set_dword(*store_->open_key(kSession, Store::Access::All), u"Pending", 2));
  EXPECT_EQ(query_dword(*store_->open_key(kSession, Store::Access::Read), u"Pending"), 2u);

  auto other = open();  // a second connection, as another program would have
  ASSERT_NE(other, nullptr);
  auto seen = other->open_key(kSession, Store::Access::Read);
  ASSERT_NE(seen, nullptr);
  // The first store still has an uncommitted write at this point.
  EXPECT_EQ(query_dword(*seen, u"Before"), 1u);  // reading is not blocked by the pending write
  EXPECT_EQ(query_dword(*seen, u"Pending"), std::nullopt);

  store_->flush();
  // The key opened before the flush sees the new value, so a reader need not reopen it.
  EXPECT_EQ(query_dword(*seen, u"Pending"), 2u);
}

TEST_F(SqliteDurabilityTest, DiscardDropsEverythingSinceTheLastFlush) {
  ASSERT_TRUE(set_dword(*store_->create_key(kSession), u"Kept", 1));
  store_->flush();
  ASSERT_TRUE(set_dword(*store_->open_key(kSession, Store::Access::All), u"Dropped", 2));
  ASSERT_NE(store_->create_key(u"Software\\Norhaven\\Kivra\\New"), nullptr);
  // The discard has three kinds of change to undo: a new value, a new key and this deletion of the
  // key that holds the flushed value.
  ASSERT_TRUE(store_->delete_key(kSession));
  store_->discard();
  auto key = store_->open_key(kSession, Store::Access::All);
  // The key is there again, so the pending deletion was undone.
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(query_dword(*key, u"Kept"), 1u);
  EXPECT_EQ(query_dword(*key, u"Dropped"), std::nullopt);
  EXPECT_EQ(store_->open_key(u"Software\\Norhaven\\Kivra\\New", Store::Access::Read), nullptr);
  ASSERT_TRUE(set_dword(*key, u"After", 3));  // the store writes on after a discard
  EXPECT_TRUE(store_->flush());
  reopen();
  EXPECT_EQ(query_dword(*store_->open_key(kSession, Store::Access::Read), u"After"), 3u);
}

}  // namespace
}  // namespace kivra
