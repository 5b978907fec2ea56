// The user's row as nodes save it: what a session changed is added to the stored row, so that
// two nodes with the same user never undo each other's changes.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "host/bytes.h"
#include "host/host.h"
#include "node_fixture.h"

namespace kestovar::board::testing {
namespace {

using kestovar::GetInt16;
using kestovar::GetInt32;
using kestovar::PutInt16;
using kestovar::PutInt32;
namespace record = kestovar::user_record;

// Adds to one of the record's 32-bit counters, as a session does (used time, a download, an
// adjustment).
void AddToCounter(Node& node, std::size_t offset, std::int32_t amount) {
  auto user = node.HostUser();
  PutInt32(user, offset, GetInt32(user, offset) + amount);
}

class NodeUserTest : public NodeTest {
 protected:
  std::optional<UserStore> OpenStore() {
    std::string error;
    auto store = UserStore::Open(sys_ / kUserDatabaseFile, error);
    EXPECT_TRUE(store) << error;
    return store;
  }
  UserRow Load(UserStore& store, const std::string& day) {
    std::string error;
    auto row = store.LoadOrCreate("Ann", 10, day, error);
    EXPECT_TRUE(row) << error;
    return row.value_or(UserRow{});
  }
  UserRow Stored() {
    auto store = OpenStore();
    return Load(*store, LocalDay());
  }
};

TEST_F(NodeUserTest, TwoNodesWithTheSameUserAddUpWhatEachChanged) {
  auto store_1 = OpenStore();
  auto store_2 = OpenStore();
  Node& node_1 = MakeNode(Load(*store_1, LocalDay()), &*store_1);
  FakeConsole console_2;
  Node node_2(console_2, SetupFor(Load(*store_2, LocalDay()), &*store_2, 2));

  AddToCounter(node_1, record::kTimeUsed, 10);
  AddToCounter(node_1, record::kKilobytesDownloaded, 300);
  AddToCounter(node_2, record::kTimeUsed, 5);
  AddToCounter(node_2, record::kKilobytesDownloaded, -100);  // the sysop gave 100 more
  PutInt16(node_2.HostUser(), record::kSecurityLevel, 50);
  ASSERT_TRUE(node_1.SaveUser());
  ASSERT_TRUE(node_2.SaveUser());
  // Node 2 now counts node 1's minutes as well: level 50 has 120 minutes a day.
  EXPECT_EQ(node_2.TimeLeft(), 120 - 15);
  AddToCounter(node_1, record::kTimeUsed, 1);
  ASSERT_TRUE(node_1.SaveUser());

  const UserRow stored = Stored();
  EXPECT_EQ(stored.minutes_used, 16);
  EXPECT_EQ(stored.kilobytes_downloaded, 200);
  EXPECT_EQ(stored.level, 50);  // node 1 did not set the level, so it keeps node 2's
  EXPECT_EQ(GetInt32(node_1.HostUser(), record::kTimeUsed), 16);
  EXPECT_EQ(GetInt16(node_1.HostUser(), record::kSecurityLevel), 50);
}

TEST_F(NodeUserTest, ASessionThatGoesPastMidnightSavesOnTheNewDaysCounters) {
  const std::string yesterday = "2000-01-01";  // the session began on another day
  auto store_1 = OpenStore();
  Load(*store_1, yesterday);
  std::string error;
  const auto begun = store_1->Apply("Ann", {30, 500, {}}, yesterday, error);
  ASSERT_TRUE(begun) << error;
  Node& node_1 = MakeNode(*begun, &*store_1);
  // The user comes on line on node 2 on the new day and uses 7 minutes.
  auto store_2 = OpenStore();
  FakeConsole console_2;
  Node node_2(console_2, SetupFor(Load(*store_2, LocalDay()), &*store_2, 2));
  AddToCounter(node_2, record::kTimeUsed, 7);
  ASSERT_TRUE(node_2.SaveUser());

  AddToCounter(node_1, record::kKilobytesDownloaded, 100);
  ASSERT_TRUE(node_1.SaveUser());
  const UserRow stored = Stored();
  EXPECT_EQ(stored.day, LocalDay());
  EXPECT_EQ(stored.minutes_used, 7);
  EXPECT_EQ(stored.kilobytes_downloaded, 100);
  EXPECT_EQ(node_1.user_row().day, LocalDay());
  EXPECT_EQ(GetInt32(node_1.HostUser(), record::kKilobytesDownloaded), 100);
  EXPECT_EQ(node_1.TimeLeft(), 60 - 7);
}

TEST_F(NodeUserTest, ChangesThatCouldNotBeSavedAreSavedWithTheNext) {
  auto store = OpenStore();
  UserRow row = Load(*store, LocalDay());
  std::string error;
  auto waiting = UserStore::Open(sys_ / kUserDatabaseFile, error, 50);
  ASSERT_TRUE(waiting) << error;
  Node& node = MakeNode(row, &*waiting);
  AddToCounter(node, record::kTimeUsed, 4);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open((sys_ / kUserDatabaseFile).c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(node.SaveUser());
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_NE(Log().find("User record not saved"), std::string::npos);

  AddToCounter(node, record::kTimeUsed, 2);
  ASSERT_TRUE(node.SaveUser());
  EXPECT_EQ(Stored().minutes_used, 6);
}

}  // namespace
}  // namespace kestovar::board::testing
