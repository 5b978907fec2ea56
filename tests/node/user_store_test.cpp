/*
 * Exercises the SQLite table of users through UserStore: opening it, loading or creating a row,
 * and applying changes to it. Failures come back as an empty or false result with a text in
 * `error`, and the tests check what that text names. ExecuteRaw, StoreOnForeignRow and StoredAsSql
 * go around the store with connections of their own, to plant rows of odd types and to see
 * afterwards that a refused row is untouched. The day is passed in as text, so a change of day
 * needs no clock.
 */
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
    // The inner block closes this store before the file is opened again, so the later checks see
    // what reached the disk and not something kept in memory.
    auto store = UserStore::Open(file, error);
    ASSERT_TRUE(store) << error;
    auto row = store->LoadOrCreate("Sysop", 100, "2026-12-22", error);
    ASSERT_TRUE(row) << error;
    EXPECT_EQ(row->level, 100);
    EXPECT_EQ(row->minutes_used, 0);
    // An adjustment may take a counter below zero.
    ASSERT_TRUE(store->Apply("Sysop", {42, -300, {}}, "2026-12-22", error)) << error;
  }
  auto store = UserStore::Open(file, error);
  ASSERT_TRUE(store) << error;
  // The name is matched without case, and the level of an existing user is not replaced.
  const auto again = store->LoadOrCreate("SYSOP", 10, "2026-12-22", error);
  ASSERT_TRUE(again) << error;
  // The name comes back as it was first stored, not as it was asked for.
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
  ASSERT_TRUE(store->LoadOrCreate("Ann", 10, "2026-12-22", error));
  ASSERT_TRUE(store->Apply("Ann", {50, 900, {}}, "2026-12-22", error));
  // Loading is enough to start the new day: 50 and 900 fall to 0 without a call to Apply, while
  // the level stays.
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
  // The temporary stream is closed at the end of this statement, so all the bytes are in the file
  // before Open looks at it.
  std::ofstream(file, std::ios::binary) << junk;
  std::string error;
  const auto store = UserStore::Open(file, error);
  EXPECT_FALSE(store);
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  // An unchanged size shows that no fresh database was written over the damaged one.
  EXPECT_EQ(std::filesystem::file_size(file), junk.size());
}

TEST(UserStore, ALockedDatabaseIsAClearErrorAndWorksOnceItIsFree) {
  TempDir dir;
  const auto file = dir.path() / kUserDatabaseFile;
  std::string error;
  auto holder = UserStore::Open(file, error);
  ASSERT_TRUE(holder) << error;
  ASSERT_TRUE(holder->LoadOrCreate("Sysop", 100, "2026-12-22", error));
  // Opened before the lock is taken, so that the refusal falls on Apply and not on Open.
  auto other = UserStore::Open(file, error, 50);
  ASSERT_TRUE(other) << error;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  // This third connection holds the exclusive lock until the ROLLBACK below, which keeps the store
  // from writing.
  ASSERT_EQ(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const UserChanges nine_minutes{9, 0, {}};
  EXPECT_FALSE(other->Apply("Sysop", nine_minutes, "2026-12-22", error));
  EXPECT_NE(error.find("locked"), std::string::npos) << error;
  sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  // The same store object tries again, so the refused call must have left its connection usable.
  ASSERT_TRUE(other->Apply("Sysop", nine_minutes, "2026-12-22", error)) << error;
  // 9 and not 18: the refused attempt was not counted. The other store sees it too, as both work
  // on one file.
  EXPECT_EQ(holder->LoadOrCreate("Sysop", 100, "2026-12-22", error)->minutes_used, 9);
}

TEST(UserStore, SavingAUserThatIsNotThereFails) {
  TempDir dir;
  std::string error;
  auto store = UserStore::Open(dir.path() / kUserDatabaseFile, error);
  ASSERT_TRUE(store);
  // Apply does not make a missing user; that is left to LoadOrCreate.
  EXPECT_FALSE(store->Apply("Nobody", {1, 1, {}}, "2026-12-22", error));
  EXPECT_FALSE(error.empty());
}

// Runs `sql` on the database as another program would.
void ExecuteRaw(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* raw = nullptr;
  // ASSERT leaves only this helper, not the test that called it, and it needs a function returning
  // void.
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
}

// A users table made by some other program: no column types, so each value keeps the type it
// was written with, and one row with each field as the SQL literal given; then the store opened
// on it.
std::optional<UserStore> StoreOnForeignRow(const std::filesystem::path& file,
                                           const std::string& name, const std::string& level,
                                           const std::string& minutes, const std::string& kilobytes,
                                           const std::string& day) {
  // The arguments are pasted in as SQL expressions, so text needs its own quotes, and an
  // expression such as 'Ann' || char(27) works as well.
  ExecuteRaw(file,
             "CREATE TABLE users (name PRIMARY KEY COLLATE NOCASE, level, minutes_used,"
             " kilobytes_downloaded, day);"
             "INSERT INTO users VALUES (" +
                 name + ", " + level + ", " + minutes + ", " + kilobytes + ", " + day + ")");
  std::string error;
  auto store = UserStore::Open(file, error);
  // EXPECT rather than ASSERT, because the function returns a value; callers check the optional
  // before using it.
  EXPECT_TRUE(store) << error;
  return store;
}

// Reads through quote(), which keeps the stored type visible: the number 10 gives 10, the text
// gives '10', and NULL and blobs have forms of their own. `column` is pasted into the statement,
// so an aggregate such as sum(minutes_used) will do too. Only the first row is looked at.
std::string StoredAsSql(const std::filesystem::path& file, const std::string& column) {
  sqlite3* raw = nullptr;
  sqlite3_open(file.c_str(), &raw);
  sqlite3_stmt* select = nullptr;
  const std::string sql = "SELECT quote(" + column + ") FROM users";
  sqlite3_prepare_v2(raw, sql.c_str(), -1, &select, nullptr);
  std::string text = "(no row)";
  if (sqlite3_step(select) == SQLITE_ROW) {
    // The text belongs to the statement and is gone once that is finalized, so it is copied first.
    text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
  }
  sqlite3_finalize(select);
  sqlite3_close(raw);
  return text;
}

// SQLite's plain integer reads would turn NULL and 'ten' into 0 and 2.5 into 2, so a row like
// these is caught only by looking at the stored type and range. The row must then be refused as a
// whole, not repaired.
TEST(UserStore, AStoredValueTheBoardCannotTakeRefusesTheRowAndLeavesItAsItWas) {
  struct Case {
    const char* label;
    const char* column;
    const char* value;  // as SQL, and as quote() gives it back
  };
  // The numbers lie outside the field widths: -32769 and -2147483649 are one below the lowest
  // value, and 4294967296 is 2^32, which would pass for 0 if cut to 32 bits.
  const Case cases[] = {
      {"empty level", "level", "NULL"},
      {"empty minutes", "minutes_used", "NULL"},
      {"empty kilobytes", "kilobytes_downloaded", "NULL"},
      {"level wider than 16 bits", "level", "99999999"},
      {"level below 16 bits", "level", "-32769"},
      {"minutes wider than 32 bits", "minutes_used", "4294967296"},
      {"kilobytes below 32 bits", "kilobytes_downloaded", "-2147483649"},
      {"text for a level", "level", "'ten'"},
      {"blob for kilobytes", "kilobytes_downloaded", "X'00FF'"},
      {"fraction for minutes", "minutes_used", "2.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const auto file = dir.path() / kUserDatabaseFile;
    std::string fields[] = {"10", "1", "2", "'2026-12-22'"};
    const std::string columns[] = {"level", "minutes_used", "kilobytes_downloaded", "day"};
    for (int i = 0; i < 4; ++i) {
      // Starts from a row that is good in each field and spoils one, so the refusal can only come
      // from that column.
      if (columns[i] == c.column) fields[i] = c.value;
    }
    auto store = StoreOnForeignRow(file, "'Ann' || char(27) || '[2J'", fields[0], fields[1],
                                   fields[2], fields[3]);
    ASSERT_TRUE(store);
    std::string error;
    EXPECT_FALSE(store->LoadOrCreate("Ann\x1b[2J", 10, "2026-12-22", error));
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    // The stored name holds a real ESC byte; the message must show it escaped, and the check
    // further down makes sure no raw one is left.
    EXPECT_NE(error.find("\"Ann\\x1b[2J\""), std::string::npos) << error;
    EXPECT_NE(error.find(c.column), std::string::npos) << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    EXPECT_EQ(StoredAsSql(file, c.column), c.value);
  }
}

TEST(UserStore, AChangeThatWouldTakeACounterOutOfRangeIsRefusedAndNothingChanges) {
  TempDir dir;
  const auto file = dir.path() / kUserDatabaseFile;
  auto store = StoreOnForeignRow(file, "'Ann'", "10", "1", "-1", "'2026-12-22'");
  ASSERT_TRUE(store);
  std::string error;
  // The amounts are added to what is stored: 1 + INT32_MAX and -1 + INT32_MIN both miss the range
  // by one. The first change also carries a level that would fit, which must not be saved on its
  // own.
  const UserChanges changes[] = {{INT32_MAX, 0, std::int16_t{50}}, {0, INT32_MIN, {}}};
  for (const auto& change : changes) {
    EXPECT_FALSE(store->Apply("Ann", change, "2026-12-22", error));
    EXPECT_NE(error.find(file.string() + ": user \"Ann\""), std::string::npos) << error;
  }
  EXPECT_EQ(StoredAsSql(file, "level"), "10");
  EXPECT_EQ(StoredAsSql(file, "minutes_used"), "1");
  EXPECT_EQ(StoredAsSql(file, "kilobytes_downloaded"), "-1");
}

TEST(UserStore, ANameThatATableWithoutAKeyHoldsTwiceIsNotSaved) {
  TempDir dir;
  const auto file = dir.path() / kUserDatabaseFile;
  ExecuteRaw(file,
             "CREATE TABLE users (name, level, minutes_used, kilobytes_downloaded, day);"
             "INSERT INTO users VALUES ('Ann', 10, 1, 0, '2026-12-22'), ('Ann', 10, 2, 0, '')");
  std::string error;
  auto store = UserStore::Open(file, error);
  ASSERT_TRUE(store) << error;
  EXPECT_FALSE(store->Apply("Ann", {5, 0, {}}, "2026-12-22", error));
  EXPECT_NE(error.find(file.string() + ": user \"Ann\": the name is in 2 rows"), std::string::npos)
      << error;
  // Summed because StoredAsSql reads one row only: 1 + 2 is still 3 when neither row was touched.
  EXPECT_EQ(StoredAsSql(file, "sum(minutes_used)"), "3");
}

TEST(UserStore, AnyDayButTodayStartsTheCountersAgain) {
  for (const char* day : {"NULL", "X'41'", "20261222", "'not a day'"}) {
    SCOPED_TRACE(day);
    TempDir dir;
    const auto file = dir.path() / kUserDatabaseFile;
    // Counters of 'some' and NULL would refuse the row if its day were today. Here they are
    // dropped for a new day, so their content must not matter. 20261222 has the digits of today
    // but is a number in another form.
    auto store = StoreOnForeignRow(file, "'Ann'", "10", "'some'", "NULL", day);
    ASSERT_TRUE(store);
    std::string error;
    const auto row = store->LoadOrCreate("Ann", 10, "2026-12-22", error);
    ASSERT_TRUE(row) << error;
    EXPECT_EQ(row->minutes_used, 0);
    EXPECT_EQ(row->kilobytes_downloaded, 0);
    EXPECT_EQ(row->day, "2026-12-22");
  }
}

// The other side of the refusals above: the limits themselves, -32768 for the level and both ends
// of 32 bits for the counters, must pass.
TEST(UserStore, TheWidestValuesThatFitAreTaken) {
  TempDir dir;
  const auto file = dir.path() / kUserDatabaseFile;
  auto store =
      StoreOnForeignRow(file, "'Ann'", "-32768", "2147483647", "-2147483648", "'2026-12-22'");
  ASSERT_TRUE(store);
  std::string error;
  const auto row = store->LoadOrCreate("Ann", 10, "2026-12-22", error);
  ASSERT_TRUE(row) << error;
  EXPECT_EQ(row->level, -32768);
  EXPECT_EQ(row->minutes_used, 2147483647);
  EXPECT_EQ(row->kilobytes_downloaded, -2147483648);
}

TEST(UserStore, AUserTableOfAnotherShapeIsAClearError) {
  TempDir dir;
  const auto file = dir.path() / kUserDatabaseFile;
  ExecuteRaw(file,
             "CREATE TABLE users (name TEXT, lvl INTEGER); INSERT INTO users VALUES ('Ann', 1)");
  std::string error;
  auto store = UserStore::Open(file, error);
  // Either step may notice the wrong shape. The && keeps LoadOrCreate from being called on an
  // empty optional when Open has already refused.
  EXPECT_FALSE(store && store->LoadOrCreate("Ann", 10, "2026-12-22", error));
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_NE(error.find("level"), std::string::npos) << error;
}

}  // namespace
}  // namespace kestovar::board
