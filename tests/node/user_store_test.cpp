#include "board/node/user_store.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

#include "fake_console.h"

namespace kestovar::board {
namespace {

using testing::TempDir;

TEST(UserStore, MakesAUserOnceAndKeepsItsCountersAcrossOpenings) {
  TempDir dir;
  const auto file = dir.path() / kUserDatabaseFile;
  std::string error;
  {
    auto store = UserStore::Open(file, error);
    ASSERT_TRUE(store) << error;
    auto row = store->LoadOrCreate("Sysop", 100, "2026-12-22", error);
    ASSERT_TRUE(row) << error;
    EXPECT_EQ(row->level, 100);
    EXPECT_EQ(row->minutes_used, 0);
    row->minutes_used = 42;
    row->kilobytes_downloaded = -300;  // an adjustment may take the counter below zero
    ASSERT_TRUE(store->Save(*row, error)) << error;
  }
  auto store = UserStore::Open(file, error);
  ASSERT_TRUE(store) << error;
  // The name is matched without case, and the level of an existing user is not replaced.
  const auto again = store->LoadOrCreate("SYSOP", 10, "2026-12-22", error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->name, "Sysop");
  EXPECT_EQ(again->level, 100);
  EXPECT_EQ(again->minutes_used, 42);
  EXPECT_EQ(again->kilobytes_downloaded, -300);
}

TEST(UserStore, ANewDayStartsTheDailyCountersAgain) {
  TempDir dir;
  std::string error;
  auto store = UserStore::Open(dir.path() / kUserDatabaseFile, error);
  ASSERT_TRUE(store);
  auto row = store->LoadOrCreate("Ann", 10, "2026-12-22", error);
  row->minutes_used = 50;
  row->kilobytes_downloaded = 900;
  ASSERT_TRUE(store->Save(*row, error));
  const auto next_day = store->LoadOrCreate("Ann", 10, "2026-12-23", error);
  ASSERT_TRUE(next_day) << error;
  EXPECT_EQ(next_day->minutes_used, 0);
  EXPECT_EQ(next_day->kilobytes_downloaded, 0);
  EXPECT_EQ(next_day->day, "2026-12-23");
  EXPECT_EQ(next_day->level, 10);
}

TEST(UserStore, ADamagedDatabaseIsAClearErrorAndIsLeftAsItWas) {
  TempDir dir;
  const auto file = dir.path() / kUserDatabaseFile;
  const std::string junk(4096, 'x');
  std::ofstream(file, std::ios::binary) << junk;
  std::string error;
  const auto store = UserStore::Open(file, error);
  EXPECT_FALSE(store);
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_EQ(std::filesystem::file_size(file), junk.size());
}

TEST(UserStore, ALockedDatabaseIsAClearErrorAndWorksOnceItIsFree) {
  TempDir dir;
  const auto file = dir.path() / kUserDatabaseFile;
  std::string error;
  auto holder = UserStore::Open(file, error);
  ASSERT_TRUE(holder) << error;
  auto row = holder->LoadOrCreate("Sysop", 100, "2026-12-22", error);
  ASSERT_TRUE(row);
  auto other = UserStore::Open(file, error, 50);
  ASSERT_TRUE(other) << error;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  row->minutes_used = 9;
  EXPECT_FALSE(other->Save(*row, error));
  EXPECT_NE(error.find("locked"), std::string::npos) << error;
  sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  ASSERT_TRUE(other->Save(*row, error)) << error;
  EXPECT_EQ(holder->LoadOrCreate("Sysop", 100, "2026-12-22", error)->minutes_used, 9);
}

TEST(UserStore, SavingAUserThatIsNotThereFails) {
  TempDir dir;
  std::string error;
  auto store = UserStore::Open(dir.path() / kUserDatabaseFile, error);
  ASSERT_TRUE(store);
  UserRow ghost{"Nobody", 10, 1, 1, "2026-12-22"};
  EXPECT_FALSE(store->Save(ghost, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace kestovar::board
