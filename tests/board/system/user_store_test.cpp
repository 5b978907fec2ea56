/*
 * Drives UserStore against a USERS.DB in a temporary directory and checks three things: what its
 * calls return, what the error text says, and what is left in the file. Values are put in and read
 * back over plain SQLite connections as well, so that rows the store would never write itself can
 * be tried and a refused row can be shown to be unchanged. The later groups cover passwords,
 * character sets, call totals, and the upgrade of a table that lacks those columns. Nearly every
 * call takes or fills the same error string, so a message must be checked before the next call
 * that may replace it.
 */
#include "board/system/user_store.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

#include "tests/board/platform/temp_dir.h"

namespace kestovar::board {
namespace {

using kestovar::testing::TempDir;

TEST(UserStore, MakesAUserOnceAndKeepsItsCountersAcrossOpenings) {
  TempDir dir;
  const auto file = dir.path() / kUserDatabaseFile;
  std::string error;
  {
    // This store lives only inside the block, so the counters checked after it must come from the
    // file and not from memory.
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
  // The row was saved for the 22nd, so asking for it on the 23rd gives 0 and 0 in place of 50 and
  // 900. Only the daily counters start again; the level stays at 10.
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
  // A run of 4096 letters has no SQLite header, so it cannot be read as a database. The size
  // compared at the end would differ if opening had emptied the file or built a new database over
  // it.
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
  ASSERT_TRUE(holder->LoadOrCreate("Sysop", 100, "2026-12-22", error));
  // Both stores are opened before the lock is taken, so the refusal tested below comes from Apply
  // and not from Open.
  auto other = UserStore::Open(file, error, 50);
  ASSERT_TRUE(other) << error;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  // EXCLUSIVE takes the write lock at once, where a plain BEGIN would wait for the first statement
  // and leave the file free for the other store.
  ASSERT_EQ(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const UserChanges nine_minutes{9, 0, {}};
  EXPECT_FALSE(other->Apply("Sysop", nine_minutes, "2026-12-22", error));
  EXPECT_NE(error.find("locked"), std::string::npos) << error;
  sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  // The same store object is used again, so the refused try must not leave it in a state that
  // blocks later work. The 9 read through the other store shows that the refused change was not
  // kept and added later, which would make 18.
  ASSERT_TRUE(other->Apply("Sysop", nine_minutes, "2026-12-22", error)) << error;
  EXPECT_EQ(holder->LoadOrCreate("Sysop", 100, "2026-12-22", error)->minutes_used, 9);
}

TEST(UserStore, SavingAUserThatIsNotThereFails) {
  TempDir dir;
  std::string error;
  auto store = UserStore::Open(dir.path() / kUserDatabaseFile, error);
  ASSERT_TRUE(store);
  // Only LoadOrCreate makes a missing row. Apply has to find one, so a change for an unknown name
  // is an error and not a silent update of no rows.
  EXPECT_FALSE(store->Apply("Nobody", {1, 1, {}}, "2026-12-22", error));
  EXPECT_FALSE(error.empty());
}

// Runs `sql` on the database as another program would.
void ExecuteRaw(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* raw = nullptr;
  // A fatal assertion returns from this helper only; the calling test goes on. ASSERT also needs a
  // function that returns void, which is why this one gives nothing back.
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
  // The arguments are pasted in as SQL, so text needs its own quotes ('Ann') and an expression
  // works too, such as a name joined to char(27).
  ExecuteRaw(file,
             "CREATE TABLE users (name PRIMARY KEY COLLATE NOCASE, level, minutes_used,"
             " kilobytes_downloaded, day);"
             "INSERT INTO users VALUES (" +
                 name + ", " + level + ", " + minutes + ", " + kilobytes + ", " + day + ")");
  std::string error;
  auto store = UserStore::Open(file, error);
  // ASSERT cannot be used in a function that returns a value, so a failed open is only recorded
  // here and each caller must test the store before using it.
  EXPECT_TRUE(store) << error;
  return store;
}

// Gives the column of the first row as quote() writes it, which keeps the type visible: 10 is a
// number, '10' is text, X'00FF' is a blob and NULL is empty. The column may be any SQL expression,
// such as sum(minutes_used). An empty table gives "(no row)".
std::string StoredAsSql(const std::filesystem::path& file, const std::string& column) {
  sqlite3* raw = nullptr;
  sqlite3_open(file.c_str(), &raw);
  sqlite3_stmt* select = nullptr;
  const std::string sql = "SELECT quote(" + column + ") FROM users";
  sqlite3_prepare_v2(raw, sql.c_str(), -1, &select, nullptr);
  std::string text = "(no row)";
  if (sqlite3_step(select) == SQLITE_ROW) {
    // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied into
    // the string first.
    text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
  }
  sqlite3_finalize(select);
  sqlite3_close(raw);
  return text;
}

TEST(UserStore, AStoredValueTheBoardCannotTakeRefusesTheRowAndLeavesItAsItWas) {
  struct Case {
    const char* label;
    const char* column;
    const char* value;  // as SQL, and as quote() gives it back
  };
  // Several numbers lie just outside a range or would look harmless if cut to size: 4294967296 is
  // 2^32 and would become 0 in 32 bits, -2147483649 would wrap to 2147483647, and 99999999 would
  // become -7937 in 16 bits. A check made after narrowing would miss them.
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
    // Each case starts from a row that is valid in every field and replaces just the one under
    // test, so a refusal can only be due to that column.
    std::string fields[] = {"10", "1", "2", "'2026-12-22'"};
    const std::string columns[] = {"level", "minutes_used", "kilobytes_downloaded", "day"};
    for (int i = 0; i < 4; ++i) {
      if (columns[i] == c.column) fields[i] = c.value;
    }
    // The name holds a raw escape byte followed by [2J, a sequence that clears a terminal. The
    // message must name the user with that byte spelled out as \x1b, and the byte itself may
    // appear nowhere in it.
    auto store = StoreOnForeignRow(file, "'Ann' || char(27) || '[2J'", fields[0], fields[1],
                                   fields[2], fields[3]);
    ASSERT_TRUE(store);
    std::string error;
    EXPECT_FALSE(store->LoadOrCreate("Ann\x1b[2J", 10, "2026-12-22", error));
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_NE(error.find("\"Ann\\x1b[2J\""), std::string::npos) << error;
    EXPECT_NE(error.find(c.column), std::string::npos) << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
    // The refused value is still there with its type, so loading neither repaired it nor replaced
    // the row with a new one.
    EXPECT_EQ(StoredAsSql(file, c.column), c.value);
  }
}

TEST(UserStore, AChangeThatWouldTakeACounterOutOfRangeIsRefusedAndNothingChanges) {
  TempDir dir;
  const auto file = dir.path() / kUserDatabaseFile;
  auto store = StoreOnForeignRow(file, "'Ann'", "10", "1", "-1", "'2026-12-22'");
  ASSERT_TRUE(store);
  std::string error;
  // Starting from 1 and -1, the sums would be 2147483648 and -2147483649, each one step outside 32
  // bits. The first change also carries a 50 in its third field; the level still reads 10
  // afterwards, so a change is taken whole or not at all.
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
  // With no key on name, nothing in the table itself stops a second 'Ann', and an update by name
  // would reach both rows.
  ExecuteRaw(file,
             "CREATE TABLE users (name, level, minutes_used, kilobytes_downloaded, day);"
             "INSERT INTO users VALUES ('Ann', 10, 1, 0, '2026-12-22'), ('Ann', 10, 2, 0, '')");
  std::string error;
  auto store = UserStore::Open(file, error);
  ASSERT_TRUE(store) << error;
  EXPECT_FALSE(store->Apply("Ann", {5, 0, {}}, "2026-12-22", error));
  EXPECT_NE(error.find(file.string() + ": user \"Ann\": the name is in 2 rows"), std::string::npos)
      << error;
  // The stored minutes still add up to 1 + 2 = 3, so neither of the two rows took the 5.
  EXPECT_EQ(StoredAsSql(file, "sum(minutes_used)"), "3");
}

TEST(UserStore, AnyDayButTodayStartsTheCountersAgain) {
  for (const char* day : {"NULL", "X'41'", "20261222", "'not a day'"}) {
    SCOPED_TRACE(day);
    TempDir dir;
    const auto file = dir.path() / kUserDatabaseFile;
    // Text for minutes and NULL for kilobytes would refuse the row if its day were today, as the
    // cases further up show. On any other day the old counters are replaced by zero, so what they
    // held does not matter. The number 20261222 has today's digits but is not today's text.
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

TEST(UserStore, TheWidestValuesThatFitAreTaken) {
  TempDir dir;
  const auto file = dir.path() / kUserDatabaseFile;
  // These are the exact ends of the 16-bit and 32-bit ranges, so a limit set one too tight fails
  // here, while one set too loose fails in the refused cases above.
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
  // The refusal may come from Open or from LoadOrCreate; either will do as long as the message
  // names the file and the absent column. The && keeps an empty store from being used.
  EXPECT_FALSE(store && store->LoadOrCreate("Ann", 10, "2026-12-22", error));
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_NE(error.find("level"), std::string::npos) << error;
}

}  // namespace
}  // namespace kestovar::board

namespace kestovar::board {
namespace {

using kestovar::testing::TempDir;

// The users table exactly as the board made it before passwords and character sets.
constexpr const char* kTableWithoutLogins =
    "CREATE TABLE users ("
    " name TEXT PRIMARY KEY COLLATE NOCASE,"
    " level INTEGER NOT NULL,"
    " minutes_used INTEGER NOT NULL DEFAULT 0,"
    " kilobytes_downloaded INTEGER NOT NULL DEFAULT 0,"
    " day TEXT NOT NULL DEFAULT '');"
    "INSERT INTO users VALUES ('Sysop', 100, 7, 30, '2026-12-22')";

// It is only stored and compared as text here; no password is checked against it. It holds no
// single quote, so its quote() form is the same text between two quotes.
constexpr const char* kSomeHash =
    "$y$j9T$abcdefghijklmnop$0123456789abcdefghijklmnopqrstuvwxyzABCDE";

TEST(UserStoreLogins, AnOlderDatabaseGetsTheNewColumnsInPlaceAndKeepsItsUsers) {
  TempDir dir;
  const auto file = dir.path() / kUserDatabaseFile;
  ExecuteRaw(file, kTableWithoutLogins);
  std::string error;
  // The first opening meets the old table and adds the columns; the second meets them in place and
  // must neither fail nor reset them. Each pass checks what the one before left, then writes, so
  // the expected values follow from the pass number: 7 minutes, then 8, and 9 in the file at the
  // end.
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    auto store = UserStore::Open(file, error);
    ASSERT_TRUE(store) << error;
    const auto found = store->Find("sysop", "2026-12-22");
    ASSERT_TRUE(found.account) << found.error;
    EXPECT_EQ(found.account->row.name, "Sysop");
    EXPECT_EQ(found.account->row.level, 100);
    EXPECT_EQ(found.account->row.minutes_used, 7 + opening);
    EXPECT_EQ(found.account->row.charset,
              opening == 0 ? UserCharset::kAutomatic : UserCharset::kCp437);
    EXPECT_EQ(found.account->password_hash,
              opening == 0 ? std::nullopt : std::optional<std::string>(kSomeHash));
    ASSERT_TRUE(store->SetPasswordHash("Sysop", kSomeHash, error)) << error;
    ASSERT_TRUE(store->SetCharset("Sysop", UserCharset::kCp437, error)) << error;
    // The node's own saving leaves the new columns alone.
    ASSERT_TRUE(store->Apply("Sysop", {1, 0, {}}, "2026-12-22", error)) << error;
    // The totals start from nothing and add up; the first call's time stays.
    const auto totals = store->Totals("SYSOP", error);
    ASSERT_TRUE(totals) << error;
    // Read before this pass records its own call, so the first pass sees 0 calls and the second
    // sees 1, with 5 kilobytes uploaded.
    EXPECT_EQ(totals->calls, opening);
    EXPECT_EQ(totals->first_call, opening == 0 ? "" : "2026-12-22 10:00");
    EXPECT_EQ(totals->transfers.kilobytes_uploaded, 5 * opening);
    const std::string when = opening == 0 ? "2026-12-22 10:00" : "2026-12-23 11:30";
    ASSERT_TRUE(store->RecordCall("Sysop", when, error)) << error;
    ASSERT_TRUE(store->AddTransfers("Sysop", {2, 30, 1, 5}, error)) << error;
  }
  // Two passes of {2, 30, 1, 5} give 4 files and 60 kilobytes down and 2 files up. The 30
  // kilobytes already in the old row's daily counter are not part of the total.
  const auto totals = UserStore::Open(file, error)->Totals("Sysop", error);
  ASSERT_TRUE(totals) << error;
  EXPECT_EQ(totals->calls, 2);
  EXPECT_EQ(totals->first_call, "2026-12-22 10:00");
  EXPECT_EQ(totals->last_call, "2026-12-23 11:30");
  EXPECT_EQ(totals->transfers.files_downloaded, 4);
  EXPECT_EQ(totals->transfers.kilobytes_downloaded, 60);
  EXPECT_EQ(totals->transfers.files_uploaded, 2);
  EXPECT_FALSE(UserStore::Open(file, error)->RecordCall("Nobody", "2026-12-23 11:30", error));
  EXPECT_EQ(StoredAsSql(file, "password_hash"), std::string("'") + kSomeHash + "'");
  EXPECT_EQ(StoredAsSql(file, "charset"), "'cp437'");
  EXPECT_EQ(StoredAsSql(file, "minutes_used"), "9");
}

TEST(UserStoreLogins, AddsFindsListsAndDeletesUsers) {
  TempDir dir;
  std::string error;
  auto store = UserStore::Open(dir.path() / kUserDatabaseFile, error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(store->Add("Zed", 10, std::nullopt, "2026-12-22", error)) << error;
  ASSERT_TRUE(store->Add("ann", 20, std::string(kSomeHash), "2026-12-22", error)) << error;
  // Names are told apart without regard to case; the first user stays as it was.
  EXPECT_FALSE(store->Add("ANN", 30, std::nullopt, "2026-12-22", error));
  EXPECT_NE(error.find("user \"ANN\": the name is taken"), std::string::npos) << error;
  // Saved under the day before the one List is asked for below, which is why the 5 and 6 do not
  // show there.
  ASSERT_TRUE(store->Apply("Zed", {5, 6, {}}, "2026-12-21", error)) << error;

  const auto missing = store->Find("Nobody", "2026-12-22");
  EXPECT_FALSE(missing.account);
  // A separate flag tells an unknown name from a row that exists but cannot be taken; in the
  // latter case both account and missing are false.
  EXPECT_TRUE(missing.missing);
  const auto ann = store->Find("ANN", "2026-12-22");
  ASSERT_TRUE(ann.account) << ann.error;
  EXPECT_EQ(ann.account->row.level, 20);
  EXPECT_EQ(ann.account->password_hash, kSomeHash);

  const auto list = store->List("2026-12-22", error);
  ASSERT_TRUE(list) << error;
  ASSERT_EQ(list->users.size(), 2u);
  // Zed was added first, and in byte order a capital Z comes before a small a, so this order shows
  // that the list is sorted by name without regard to case.
  EXPECT_EQ(list->users[0].row.name, "ann");
  EXPECT_EQ(list->users[1].row.name, "Zed");
  // Yesterday's counters are not today's.
  EXPECT_EQ(list->users[1].row.minutes_used, 0);
  EXPECT_EQ(list->users[1].row.kilobytes_downloaded, 0);
  EXPECT_TRUE(list->refused.empty());

  ASSERT_TRUE(store->Delete("zed", error)) << error;
  EXPECT_TRUE(store->Find("Zed", "2026-12-22").missing);
  for (const bool changed : {store->Delete("Zed", error), store->SetPasswordHash("Zed", "x", error),
                             store->SetCharset("Zed", UserCharset::kUtf8, error)}) {
    EXPECT_FALSE(changed);
    EXPECT_NE(error.find("user \"Zed\": not in the user database"), std::string::npos) << error;
  }
}

TEST(UserStoreLogins, ADamagedHashOrCharsetRefusesTheRowAndTheListShowsTheOthers) {
  struct Case {
    const char* label;
    const char* column;
    const char* value;
  };
  const Case cases[] = {
      {"unknown charset", "charset", "'latin1'"},
      {"blob for a charset", "charset", "X'7574662D38'"},
      {"blob for a hash", "password_hash", "X'2479'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const auto file = dir.path() / kUserDatabaseFile;
    std::string error;
    {
      auto store = UserStore::Open(file, error);
      ASSERT_TRUE(store) << error;
      // Ann has to go in first, since StoredAsSql looks at the first row only and is used at the
      // end to read her value.
      ASSERT_TRUE(store->Add("Ann", 10, std::nullopt, "2026-12-22", error));
      ASSERT_TRUE(store->Add("Bob", 10, std::nullopt, "2026-12-22", error));
    }
    // Written past the store, whose own setters take a UserCharset and a string and so could not
    // produce these values. Only Ann's row is changed; Bob's stays good.
    ExecuteRaw(file, std::string("UPDATE users SET ") + c.column + " = " + c.value +
                         " WHERE name = 'Ann'");
    auto store = UserStore::Open(file, error);
    ASSERT_TRUE(store) << error;
    EXPECT_FALSE(store->LoadOrCreate("Ann", 10, "2026-12-22", error));
    EXPECT_NE(error.find("user \"Ann\": " + std::string(c.column)), std::string::npos) << error;
    const auto found = store->Find("Ann", "2026-12-22");
    EXPECT_FALSE(found.account);
    EXPECT_FALSE(found.missing);
    // One bad row does not fail the whole list: it goes into refused as a message, and the
    // remaining users are still returned.
    const auto list = store->List("2026-12-22", error);
    ASSERT_TRUE(list) << error;
    ASSERT_EQ(list->users.size(), 1u);
    EXPECT_EQ(list->users[0].row.name, "Bob");
    ASSERT_EQ(list->refused.size(), 1u);
    EXPECT_NE(list->refused[0].find("user \"Ann\""), std::string::npos) << list->refused[0];
    EXPECT_EQ(StoredAsSql(file, c.column), c.value);
  }
}

}  // namespace
}  // namespace kestovar::board

namespace kestovar::board {
namespace {

// The file's name in a message about a user is quoted like the user's name.
TEST(UserStoreLogins, AMessageAboutAUserQuotesTheFileName) {
  // Inside kestovar, testing means kestovar::testing, which hides GoogleTest's namespace of the
  // same name.
  testing::TempDir dir;
  const auto folder = dir.path() / "board\x1b[2J";
  std::filesystem::create_directories(folder);
  std::string error;
  auto store = UserStore::Open(folder / kUserDatabaseFile, error);
  ASSERT_TRUE(store) << error;
  // The database has no users, so deleting anyone gives a message that holds both the path and the
  // user's name.
  EXPECT_FALSE(store->Delete("Ann", error));
  EXPECT_NE(error.find("board\\x1b[2J/USERS.DB: user \"Ann\""), std::string::npos) << error;
  EXPECT_EQ(error.find('\x1b'), std::string::npos) << error;
}

}  // namespace
}  // namespace kestovar::board
