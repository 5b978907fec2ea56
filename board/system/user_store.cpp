/*
 * Keeps user accounts, their counters and their login keys in an SQLite database, over one
 * connection that a UserStore owns. Open creates the tables and adds missing columns before it
 * hands out a store. Methods that change the daily counters open a Transaction, call StartDay,
 * then read or update the row and commit last, so an earlier return rolls the work back. Account
 * rows pass through AccountOf, which turns a value of the wrong type or range into a message.
 * Failure words what SQLite reports, Refusal what is wrong with one user's name or data.
 */
#include "board/system/user_store.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "board/charset/quoted.h"
#include "board/charset/text.h"
#include "board/platform/local_time.h"

namespace kestovar::board {
namespace {

// IF NOT EXISTS leaves an existing table as it is, so a new users column has to go into
// kAddedColumns as well. NOCASE makes lookups by name in both tables, and the primary keys, ignore
// the case of ASCII letters.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS users ("
    " name TEXT PRIMARY KEY COLLATE NOCASE,"
    " level INTEGER NOT NULL,"
    " minutes_used INTEGER NOT NULL DEFAULT 0,"
    " kilobytes_downloaded INTEGER NOT NULL DEFAULT 0,"
    " day TEXT NOT NULL DEFAULT '',"
    " password_hash TEXT,"
    " charset TEXT,"
    " calls INTEGER NOT NULL DEFAULT 0,"
    " first_call TEXT,"
    " last_call TEXT,"
    " files_downloaded INTEGER NOT NULL DEFAULT 0,"
    " kilobytes_downloaded_total INTEGER NOT NULL DEFAULT 0,"
    " files_uploaded INTEGER NOT NULL DEFAULT 0,"
    " kilobytes_uploaded_total INTEGER NOT NULL DEFAULT 0,"
    " kilobytes_uploaded INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS user_keys ("
    " name TEXT NOT NULL COLLATE NOCASE,"
    " key TEXT NOT NULL,"
    " PRIMARY KEY (name, key))";

// Columns that a database made before they existed gets on its first opening, and their types.
struct AddedColumn {
  const char* name;
  const char* type;
};
// ALTER TABLE accepts a NOT NULL column only with a default that is not NULL, hence the DEFAULT 0
// on the counters. HasAllColumns compares its count with the length of this list, so a name may
// stand here only once.
constexpr AddedColumn kAddedColumns[] = {
    {"password_hash", "TEXT"},
    {"charset", "TEXT"},
    {"calls", "INTEGER NOT NULL DEFAULT 0"},
    {"first_call", "TEXT"},
    {"last_call", "TEXT"},
    {"files_downloaded", "INTEGER NOT NULL DEFAULT 0"},
    {"kilobytes_downloaded_total", "INTEGER NOT NULL DEFAULT 0"},
    {"files_uploaded", "INTEGER NOT NULL DEFAULT 0"},
    {"kilobytes_uploaded_total", "INTEGER NOT NULL DEFAULT 0"},
    {"kilobytes_uploaded", "INTEGER NOT NULL DEFAULT 0"},  // today's
};

// The columns in the order every SELECT of a row names them.
enum Column : int {
  // These values serve both as SQLite column numbers, which start at 0, and as indexes into
  // kColumnNames. A new one needs the same position in kSelectRows and kColumnNames, or AccountOf
  // reads the wrong column.
  kName,
  kLevel,
  kMinutesUsed,
  kKilobytesDownloaded,
  kDay,
  kPasswordHash,
  kCharset
};
constexpr const char* kColumnNames[] = {
    "name", "level", "minutes_used", "kilobytes_downloaded", "day", "password_hash", "charset"};
constexpr const char* kSelectRows =
    "SELECT name, level, minutes_used, kilobytes_downloaded, day, password_hash, charset"
    " FROM users";

struct CharsetEntry {
  UserCharset charset;
  const char* name;
};
constexpr CharsetEntry kCharsetNames[] = {{UserCharset::kAutomatic, "auto"},
                                          {UserCharset::kUtf8, "utf-8"},
                                          {UserCharset::kCp437, "cp437"}};

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  // On failure SQLite leaves the statement null, so there is nothing to finalize; the caller has
  // to check for null and report the reason.
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return nullptr;
  return Statement(statement);
}

// Passing the size keeps NUL bytes inside the text, and SQLITE_TRANSIENT makes SQLite copy it at
// once, so a temporary string may be bound. Parameter indexes start at 1, unlike column numbers.
void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

const char* TypeName(int type) {
  switch (type) {
    case SQLITE_NULL:
      return "empty (NULL)";
    case SQLITE_FLOAT:
      return "a fraction";
    case SQLITE_TEXT:
      return "a text";
    case SQLITE_BLOB:
      return "a blob";
    default:
      return "a whole number";
  }
}

std::string RangeText(std::int64_t min, std::int64_t max) {
  return "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
}

// The column's whole number when it is one within [min, max]; else nullopt and why not.
template <typename Integer>
std::optional<Integer> IntegerColumn(sqlite3_stmt* statement, Column column, std::string& why) {
  constexpr std::int64_t min = std::numeric_limits<Integer>::min();
  constexpr std::int64_t max = std::numeric_limits<Integer>::max();
  const std::string name = kColumnNames[column];
  // The type is asked before the value is read, because sqlite3_column_int64 converts: a text
  // "abc" would come out as 0 and pass the range check.
  const int type = sqlite3_column_type(statement, column);
  if (type != SQLITE_INTEGER) {
    why = name + " is " + TypeName(type) + ", not " + RangeText(min, max);
    return std::nullopt;
  }
  const sqlite3_int64 value = sqlite3_column_int64(statement, column);
  // For an int16_t level, a stored 40000 is above 32767 and is refused here; the cast alone would
  // make it -25536.
  if (value < min || value > max) {
    why = name + " " + std::to_string(value) + " is not " + RangeText(min, max);
    return std::nullopt;
  }
  return static_cast<Integer>(value);
}

// The column's text (NUL bytes and all); else nullopt and why not.
std::optional<std::string> TextColumn(sqlite3_stmt* statement, Column column, std::string& why) {
  const int type = sqlite3_column_type(statement, column);
  if (type != SQLITE_TEXT) {
    why = std::string(kColumnNames[column]) + " is " + TypeName(type) + ", not a text";
    return std::nullopt;
  }
  // The text is fetched first and its size second, so that sqlite3_column_bytes gives the length
  // of this UTF-8 form. The pointer belongs to the statement, so the bytes are copied before the
  // next step.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// A column that may be empty (NULL): nothing then, else its text; nullopt and why not when it
// is neither.
std::optional<std::optional<std::string>> OptionalTextColumn(sqlite3_stmt* statement, Column column,
                                                             std::string& why) {
  // The two layers keep the cases apart: an outer nullopt is a refusal with `why` set, while an
  // outer value around an empty inner one is an accepted NULL.
  if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::optional<std::string>{};
  auto text = TextColumn(statement, column, why);
  if (!text) return std::nullopt;
  return std::optional<std::string>(std::move(*text));
}

// The stored character set: empty (NULL) is automatic, a text names the choice.
std::optional<UserCharset> CharsetColumn(sqlite3_stmt* statement, std::string& why) {
  auto text = OptionalTextColumn(statement, kCharset, why);
  if (!text) return std::nullopt;
  if (!*text) return UserCharset::kAutomatic;
  const auto charset = UserCharsetNamed(**text);
  // A stored "auto" is refused although UserCharsetNamed knows it: SetCharset writes the automatic
  // choice as NULL, so that is its one stored form.
  if (!charset || *charset == UserCharset::kAutomatic) {
    why = "charset \"" + QuotedForTerminal(**text) + "\" is not utf-8, cp437 or empty (NULL)";
    return std::nullopt;
  }
  return charset;
}

// The account a SELECT stands on, when every column holds what the board can take.
std::optional<UserAccount> AccountOf(sqlite3_stmt* statement, std::string& why) {
  auto name = TextColumn(statement, kName, why);
  if (!name) return std::nullopt;
  const auto level = IntegerColumn<std::int16_t>(statement, kLevel, why);
  if (!level) return std::nullopt;
  const auto minutes = IntegerColumn<std::int32_t>(statement, kMinutesUsed, why);
  if (!minutes) return std::nullopt;
  const auto kilobytes = IntegerColumn<std::int32_t>(statement, kKilobytesDownloaded, why);
  if (!kilobytes) return std::nullopt;
  auto day = TextColumn(statement, kDay, why);
  if (!day) return std::nullopt;
  auto hash = OptionalTextColumn(statement, kPasswordHash, why);
  if (!hash) return std::nullopt;
  const auto charset = CharsetColumn(statement, why);
  if (!charset) return std::nullopt;
  // An empty hash matches no password: the user has none.
  if (*hash && (*hash)->empty()) hash->reset();
  return UserAccount{
      UserRow{std::move(*name), *level, *minutes, *kilobytes, std::move(*day), *charset},
      std::move(*hash)};
}

// counter + change, when the sum fits a counter.
std::optional<std::int32_t> Added(std::int32_t counter, std::int64_t change) {
  std::int64_t sum = 0;
  // The change has 64 bits, so the sum is tested for overflow there before it is held against the
  // 32-bit limits. A counter of 2147483000 plus 1000 gives 2147484000, above 2147483647, hence
  // nullopt. A negative change is taken too.
  if (__builtin_add_overflow(std::int64_t{counter}, change, &sum)) return std::nullopt;
  if (sum < INT32_MIN || sum > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(sum);
}

}  // namespace

// An IMMEDIATE transaction (it takes the write lock at once, so that what a node reads in it
// stays true until it commits); rolled back unless committed.
class UserStore::Transaction {
 public:
  // Holds a reference, so the store must not be moved while a transaction lives. SQLite refuses a
  // BEGIN inside a transaction, so a method that opens one must not be called from another that
  // holds one.
  explicit Transaction(UserStore& store) : store_(store) {}
  ~Transaction() {
    // Runs on each way out that did not commit. An error message must have been built by then,
    // since ROLLBACK replaces SQLite's last message.
    if (open_) sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool Begin(std::string& error) { return open_ = store_.Execute("BEGIN IMMEDIATE", error); }
  bool Commit(std::string& error) {
    // A failed COMMIT, for instance on a busy database, can leave the transaction open, so open_
    // is cleared only after success and the destructor still rolls back.
    if (!store_.Execute("COMMIT", error)) return false;
    open_ = false;
    return true;
  }

 private:
  UserStore& store_;
  bool open_ = false;
};

std::string LocalDay() {
  return LocalTimeText("%Y-%m-%d");
}

std::optional<UserStore> UserStore::Open(const std::filesystem::path& file, std::string& error,
                                         int busy_timeout_ms) {
  sqlite3* db = nullptr;
  const int opened =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (opened != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails; it carries the message and still
    // has to be closed. Without one, the text for the result code is used, and closing null does
    // nothing.
    error = QuotedForTerminal(file.string()) + ": cannot open the user database: " +
            (db ? sqlite3_errmsg(db) : sqlite3_errstr(opened));
    sqlite3_close(db);
    return std::nullopt;
  }
  sqlite3_busy_timeout(db, busy_timeout_ms);
  // The store owns the handle from here, so the early return below closes it.
  UserStore store(db, file.string());
  if (!store.Execute(kSchema, error) || !store.AddMissingColumns(error)) return std::nullopt;
  // The hashes are this user's alone; SQLite gives its journal the database's mode.
  struct stat info {};
  // The mask tests the bits for group and others: 0644 & 077 is 044, so the mode becomes 0600,
  // while 0600 & 077 is 0 and the file is left alone. A file that belongs to another user keeps
  // its mode.
  if (stat(file.c_str(), &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 077) != 0)
    chmod(file.c_str(), 0600);
  return store;
}

std::string_view UserCharsetName(UserCharset charset) {
  for (const auto& entry : kCharsetNames) {
    if (entry.charset == charset) return entry.name;
  }
  return "auto";
}

std::optional<UserCharset> UserCharsetNamed(std::string_view name) {
  for (const auto& entry : kCharsetNames) {
    if (EqualsNoCase(name, entry.name)) return entry.charset;
  }
  return std::nullopt;
}

// The old store is left with a null handle, so its destructor does not close the connection the
// new one now owns. Open depends on this when it returns its local store.
UserStore::UserStore(UserStore&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), file_(std::move(other.file_)) {}

UserStore::~UserStore() {
  sqlite3_close(db_);
}

std::string UserStore::Failure(const char* what) const {
  // sqlite3_errmsg describes the latest call on the connection, so this has to run before any
  // other SQLite call follows the failed one.
  return QuotedForTerminal(file_) + ": " + what + ": " + sqlite3_errmsg(db_);
}

std::string UserStore::Refusal(const std::string& name, const std::string& why) const {
  return QuotedForTerminal(file_) + ": user \"" + QuotedForTerminal(name) + "\": " + why;
}

bool UserStore::Execute(const char* sql, std::string& error) {
  // sqlite3_exec runs the statements of a semicolon-separated text in turn, which is how kSchema
  // creates both tables in one call.
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  error = Failure("the user database failed");
  return false;
}

// True when the users table has every added column; nullopt when it cannot be told.
std::optional<bool> UserStore::HasAllColumns(std::string& error) {
  auto columns = Prepare(db_, "SELECT name FROM pragma_table_info('users')");
  if (!columns) {
    error = Failure("cannot read the user table's columns");
    return std::nullopt;
  }
  std::size_t found = 0;
  while (sqlite3_step(columns.get()) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 0));
    const std::string_view column = text != nullptr ? text : "";
    for (const auto& added : kAddedColumns) {
      // A table cannot hold two columns whose names differ only in case, so each listed column
      // adds at most one to the count.
      if (EqualsNoCase(column, added.name)) ++found;
    }
  }
  return found == std::size(kAddedColumns);
}

// A database made before the password, character-set and totals columns existed gets them, in
// place and empty (NULL: no password, automatic character set, no call yet; totals at zero). Nodes
// opening it at once add them once.
bool UserStore::AddMissingColumns(std::string& error) {
  auto complete = HasAllColumns(error);
  if (!complete) return false;
  // A complete table returns here, before the write lock is asked for.
  if (*complete) return true;
  Transaction transaction(*this);
  if (!transaction.Begin(error)) return false;
  for (const auto& added : kAddedColumns) {
    // Checked again under the write lock, because another node may have added the column since
    // HasAllColumns looked, and adding it twice would fail.
    auto columns = Prepare(db_, "SELECT 1 FROM pragma_table_info('users') WHERE name = ?");
    if (!columns) {
      error = Failure("cannot read the user table's columns");
      return false;
    }
    sqlite3_bind_text(columns.get(), 1, added.name, -1, SQLITE_STATIC);
    if (sqlite3_step(columns.get()) == SQLITE_ROW) continue;
    // ALTER TABLE takes no bound parameters for names and types, so the statement is put together
    // from the constants in kAddedColumns.
    const std::string alter =
        std::string("ALTER TABLE users ADD COLUMN ") + added.name + " " + added.type;
    if (!Execute(alter.c_str(), error)) return false;
  }
  return transaction.Commit(error);
}

// A new day starts the daily counters again; so does a day that is empty or not a text.
bool UserStore::StartDay(const std::string& name, const std::string& today, std::string& error) {
  // IS NOT compares NULL like any other value, where <> would yield NULL and skip the row.
  // Updating no row is a success too, as when the day is already today's. Callers hold a
  // Transaction, so when they give up on a row its old counters come back.
  auto reset = Prepare(db_,
                       "UPDATE users SET minutes_used = 0, kilobytes_downloaded = 0,"
                       " kilobytes_uploaded = 0, day = ?"
                       " WHERE name = ? AND day IS NOT ?");
  if (reset) {
    BindText(reset.get(), 1, today);
    BindText(reset.get(), 2, name);
    BindText(reset.get(), 3, today);
    if (sqlite3_step(reset.get()) == SQLITE_DONE) return true;
  }
  error = Failure("cannot start the day's counters");
  return false;
}

std::optional<UserAccount> UserStore::ReadRow(const std::string& name, std::string& error,
                                              bool* missing) {
  auto select = Prepare(db_, (std::string(kSelectRows) + " WHERE name = ?").c_str());
  if (!select) {
    error = Failure("cannot read the user");
    return std::nullopt;
  }
  BindText(select.get(), 1, name);
  const int stepped = sqlite3_step(select.get());
  if (stepped == SQLITE_DONE) {
    // Set only here, so that Find can tell an unknown name from a refused row or a failing
    // database.
    if (missing != nullptr) *missing = true;
    error = Refusal(name, "not in the user database");
    return std::nullopt;
  }
  if (stepped != SQLITE_ROW) {
    error = Failure("cannot read the user");
    return std::nullopt;
  }
  std::string why;
  auto account = AccountOf(select.get(), why);
  if (!account) error = Refusal(name, why);
  return account;
}

bool UserStore::WriteRow(const UserRow& row, std::string& error) {
  // Writes just the columns that Apply may change; the password hash, character set, day and
  // upload counter keep their stored values.
  auto update = Prepare(db_,
                        "UPDATE users SET level = ?, minutes_used = ?, kilobytes_downloaded = ?"
                        " WHERE name = ?");
  if (update) {
    sqlite3_bind_int(update.get(), 1, row.level);
    sqlite3_bind_int(update.get(), 2, row.minutes_used);
    sqlite3_bind_int(update.get(), 3, row.kilobytes_downloaded);
    BindText(update.get(), 4, row.name);
  }
  // Only a table made by another program can hold a name twice.
  return UpdateOne(update.get(), row.name, error);
}

std::optional<UserRow> UserStore::LoadOrCreate(const std::string& name, std::int16_t new_level,
                                               const std::string& today, std::string& error) {
  // Inside one transaction, two nodes never both make the same user.
  Transaction transaction(*this);
  if (!transaction.Begin(error)) return std::nullopt;
  // OR IGNORE leaves an existing row alone, so `new_level` counts only for a new user and an
  // existing one keeps the stored level. The step ends in SQLITE_DONE either way, and the code
  // below treats both cases alike.
  auto insert = Prepare(db_, "INSERT OR IGNORE INTO users (name, level, day) VALUES (?, ?, ?)");
  if (!insert) {
    error = Failure("cannot add the user");
    return std::nullopt;
  }
  BindText(insert.get(), 1, name);
  sqlite3_bind_int(insert.get(), 2, new_level);
  BindText(insert.get(), 3, today);
  if (sqlite3_step(insert.get()) != SQLITE_DONE) {
    error = Failure("cannot add the user");
    return std::nullopt;
  }
  insert.reset();
  if (!StartDay(name, today, error)) return std::nullopt;
  auto account = ReadRow(name, error);
  if (!account || !transaction.Commit(error)) return std::nullopt;
  return std::move(account->row);
}

std::optional<UserRow> UserStore::Apply(const std::string& name, const UserChanges& changes,
                                        const std::string& today, std::string& error,
                                        std::optional<std::int64_t> most_kilobytes) {
  Transaction transaction(*this);
  if (!transaction.Begin(error)) return std::nullopt;
  if (!StartDay(name, today, error)) return std::nullopt;
  auto account = ReadRow(name, error);
  if (!account) return std::nullopt;
  auto& row = account->row;
  // StartDay has already run, so a counter of 300 left from another day is 0 by now and a change
  // of 50 gives 50. Both sums are checked before the row is touched.
  const auto minutes = Added(row.minutes_used, changes.minutes_used);
  const auto kilobytes = Added(row.kilobytes_downloaded, changes.kilobytes_downloaded);
  if (!minutes || !kilobytes) {
    error = Refusal(name, "the change would take a counter beyond " +
                              RangeText(INT32_MIN, INT32_MAX) + "; nothing was changed");
    return std::nullopt;
  }
  // Tested only when the change adds kilobytes, so minutes or a level can still be saved for a
  // user already over the limit. With 300 stored, 50 added and a limit of 320, the sum of 350 is
  // too much and the transaction rolls back.
  if (most_kilobytes && changes.kilobytes_downloaded > 0 && *kilobytes > *most_kilobytes) {
    error = kOverDailyKilobytes;
    return std::nullopt;
  }
  row.minutes_used = *minutes;
  row.kilobytes_downloaded = *kilobytes;
  if (changes.level) row.level = *changes.level;
  if (!WriteRow(row, error) || !transaction.Commit(error)) return std::nullopt;
  // `row` is a reference into `account`, so returning it without the move would copy it.
  return std::move(row);
}

bool UserStore::TakeUploadKilobytes(const std::string& name, std::int64_t kilobytes,
                                    std::int64_t most, const std::string& today,
                                    std::string& error) {
  Transaction transaction(*this);
  if (!transaction.Begin(error) || !StartDay(name, today, error)) return false;
  // The limit sits in the WHERE clause, so the check and the addition are one statement. With 900
  // stored, 200 asked for and a limit of 1000, 1100 <= 1000 is false and no row changes.
  auto take = Prepare(db_,
                      "UPDATE users SET kilobytes_uploaded = kilobytes_uploaded + ?"
                      " WHERE name = ? AND kilobytes_uploaded + ? <= ?");
  if (!take) {
    error = Failure("cannot count the upload");
    return false;
  }
  sqlite3_bind_int64(take.get(), 1, kilobytes);
  BindText(take.get(), 2, name);
  sqlite3_bind_int64(take.get(), 3, kilobytes);
  sqlite3_bind_int64(take.get(), 4, most);
  if (sqlite3_step(take.get()) != SQLITE_DONE) {
    error = Failure("cannot count the upload");
    return false;
  }
  if (sqlite3_changes(db_) != 1) {
    error = kOverDailyKilobytes;
    return false;
  }
  return transaction.Commit(error);
}

UserLookup UserStore::Find(const std::string& name, const std::string& today) {
  UserLookup lookup;
  Transaction transaction(*this);
  // Even a lookup takes the write lock, since StartDay may update the row.
  if (!transaction.Begin(lookup.error) || !StartDay(name, today, lookup.error)) return lookup;
  lookup.account = ReadRow(name, lookup.error, &lookup.missing);
  // Dropping the account when the commit fails means that a returned one shows counters that are
  // really stored.
  if (lookup.account && !transaction.Commit(lookup.error)) lookup.account.reset();
  return lookup;
}

bool UserStore::Add(const std::string& name, std::int16_t level,
                    const std::optional<std::string>& password_hash, const std::string& today,
                    std::string& error) {
  Transaction transaction(*this);
  if (!transaction.Begin(error)) return false;
  // Asked first so that a taken name gets its own message rather than a constraint error. The
  // write lock keeps the name free until the insert.
  auto taken = Prepare(db_, "SELECT 1 FROM users WHERE name = ?");
  if (!taken) {
    error = Failure("cannot read the user");
    return false;
  }
  BindText(taken.get(), 1, name);
  if (sqlite3_step(taken.get()) == SQLITE_ROW) {
    error = Refusal(name, "the name is taken (names are told apart without regard to case)");
    return false;
  }
  auto insert =
      Prepare(db_, "INSERT INTO users (name, level, day, password_hash) VALUES (?, ?, ?, ?)");
  if (insert) {
    BindText(insert.get(), 1, name);
    sqlite3_bind_int(insert.get(), 2, level);
    BindText(insert.get(), 3, today);
    if (password_hash) {
      BindText(insert.get(), 4, *password_hash);
    } else {
      sqlite3_bind_null(insert.get(), 4);
    }
    if (sqlite3_step(insert.get()) == SQLITE_DONE) return transaction.Commit(error);
  }
  error = Failure("cannot add the user");
  return false;
}

// Steps an UPDATE of one user's row; false and a message unless it changed exactly one row.
bool UserStore::UpdateOne(sqlite3_stmt* update, const std::string& name, std::string& error) {
  // A null `update` is accepted, so callers bind only when Prepare worked and leave the message to
  // this method.
  if (update == nullptr || sqlite3_step(update) != SQLITE_DONE) {
    error = Failure("cannot save the user");
    return false;
  }
  // SQLite counts a matched row even when the new values equal the old ones, so saving the same
  // value again still gives 1.
  const int rows = sqlite3_changes(db_);
  if (rows == 1) return true;
  error = rows == 0 ? Refusal(name, "not in the user database")
                    : Refusal(name, "the name is in " + std::to_string(rows) + " rows, not in one");
  return false;
}

bool UserStore::SetPasswordHash(const std::string& name, const std::string& hash,
                                std::string& error) {
  Transaction transaction(*this);
  if (!transaction.Begin(error)) return false;
  auto update = Prepare(db_, "UPDATE users SET password_hash = ? WHERE name = ?");
  if (update) {
    BindText(update.get(), 1, hash);
    BindText(update.get(), 2, name);
  }
  // The commit runs only after UpdateOne has confirmed a single row; otherwise the destructor
  // undoes the update, also when several rows matched.
  return UpdateOne(update.get(), name, error) && transaction.Commit(error);
}

bool UserStore::SetCharset(const std::string& name, UserCharset charset, std::string& error) {
  Transaction transaction(*this);
  if (!transaction.Begin(error)) return false;
  auto update = Prepare(db_, "UPDATE users SET charset = ? WHERE name = ?");
  if (update) {
    if (charset == UserCharset::kAutomatic) {
      sqlite3_bind_null(update.get(), 1);
    } else {
      BindText(update.get(), 1, std::string(UserCharsetName(charset)));
    }
    BindText(update.get(), 2, name);
  }
  return UpdateOne(update.get(), name, error) && transaction.Commit(error);
}

std::optional<UserList> UserStore::List(const std::string& today, std::string& error) {
  auto select = Prepare(db_, (std::string(kSelectRows) + " ORDER BY name COLLATE NOCASE").c_str());
  if (!select) {
    error = Failure("cannot read the users");
    return std::nullopt;
  }
  UserList list;
  int stepped = SQLITE_ROW;
  while ((stepped = sqlite3_step(select.get())) == SQLITE_ROW) {
    std::string why;
    auto account = AccountOf(select.get(), why);
    // A refused row does not end the listing: its message is kept and the loop goes on. The name
    // may itself be the bad column, so it is read directly and checked for null.
    if (!account) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), kName));
      list.refused.push_back(Refusal(name != nullptr ? name : "", why));
      continue;
    }
    // Only the returned copy is set to zero; the stored counters wait for StartDay. That lets a
    // listing do without the write lock.
    if (account->row.day != today) {
      account->row.minutes_used = 0;
      account->row.kilobytes_downloaded = 0;
    }
    list.users.push_back(std::move(*account));
  }
  // The loop also ends on an error, and then the partial list is dropped instead of passing for a
  // full one.
  if (stepped != SQLITE_DONE) {
    error = Failure("cannot read the users");
    return std::nullopt;
  }
  return list;
}

bool UserStore::RecordCall(const std::string& name, const std::string& when, std::string& error) {
  // The count goes up inside the UPDATE, so calls recorded by several nodes do not overwrite each
  // other. COALESCE keeps first_call once it is set, while last_call is replaced each time.
  auto update = Prepare(db_,
                        "UPDATE users SET calls = calls + 1, first_call = COALESCE(first_call, ?),"
                        " last_call = ? WHERE name = ?");
  if (update) {
    BindText(update.get(), 1, when);
    BindText(update.get(), 2, when);
    BindText(update.get(), 3, name);
  }
  return UpdateOne(update.get(), name, error);
}

bool UserStore::AddTransfers(const std::string& name, const UserTransfers& added,
                             std::string& error) {
  // Only the lifetime totals grow here; the daily counters move through Apply and
  // TakeUploadKilobytes.
  auto update = Prepare(db_,
                        "UPDATE users SET files_downloaded = files_downloaded + ?,"
                        " kilobytes_downloaded_total = kilobytes_downloaded_total + ?,"
                        " files_uploaded = files_uploaded + ?,"
                        " kilobytes_uploaded_total = kilobytes_uploaded_total + ? WHERE name = ?");
  if (update) {
    sqlite3_bind_int64(update.get(), 1, added.files_downloaded);
    sqlite3_bind_int64(update.get(), 2, added.kilobytes_downloaded);
    sqlite3_bind_int64(update.get(), 3, added.files_uploaded);
    sqlite3_bind_int64(update.get(), 4, added.kilobytes_uploaded);
    BindText(update.get(), 5, name);
  }
  return UpdateOne(update.get(), name, error);
}

std::optional<UserTotals> UserStore::Totals(const std::string& name, std::string& error) {
  auto select = Prepare(db_,
                        "SELECT calls, first_call, last_call, files_downloaded,"
                        " kilobytes_downloaded_total, files_uploaded, kilobytes_uploaded_total"
                        " FROM users WHERE name = ?");
  if (select) BindText(select.get(), 1, name);
  if (!select || sqlite3_step(select.get()) != SQLITE_ROW) {
    error = Refusal(name, "not in the user database");
    return std::nullopt;
  }
  const auto text = [&](int column) {
    // Both call times are NULL until RecordCall has run, and a std::string must not be built from
    // a null pointer.
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), column));
    return value != nullptr ? std::string(value) : std::string();
  };
  UserTotals totals;
  totals.calls = sqlite3_column_int64(select.get(), 0);
  totals.first_call = text(1);
  totals.last_call = text(2);
  totals.transfers.files_downloaded = sqlite3_column_int64(select.get(), 3);
  // Column 4 is kilobytes_downloaded_total, not the daily counter with the similar name.
  totals.transfers.kilobytes_downloaded = sqlite3_column_int64(select.get(), 4);
  totals.transfers.files_uploaded = sqlite3_column_int64(select.get(), 5);
  totals.transfers.kilobytes_uploaded = sqlite3_column_int64(select.get(), 6);
  return totals;
}

bool UserStore::Delete(const std::string& name, std::string& error) {
  Transaction transaction(*this);
  if (!transaction.Begin(error)) return false;
  auto remove = Prepare(db_, "DELETE FROM users WHERE name = ?");
  if (remove) BindText(remove.get(), 1, name);
  if (!remove || sqlite3_step(remove.get()) != SQLITE_DONE) {
    error = Failure("cannot remove the user");
    return false;
  }
  // Read before the keys are deleted, because that DELETE replaces the count.
  if (sqlite3_changes(db_) == 0) {
    error = Refusal(name, "not in the user database");
    return false;
  }
  // No foreign key ties the two tables, so the keys need their own DELETE; left behind, they would
  // pass to the next user added under this name. A user without keys is no error.
  auto keys = Prepare(db_, "DELETE FROM user_keys WHERE name = ?");
  if (keys) BindText(keys.get(), 1, name);
  if (!keys || sqlite3_step(keys.get()) != SQLITE_DONE) {
    error = Failure("cannot remove the user's keys");
    return false;
  }
  return transaction.Commit(error);
}

// An empty result is also normal for a user without keys. `error` is not touched then, so the
// caller should pass it in empty to tell the cases apart.
std::vector<std::string> UserStore::Keys(const std::string& name, std::string& error) {
  std::vector<std::string> keys;
  auto select = Prepare(db_, "SELECT key FROM user_keys WHERE name = ? ORDER BY rowid");
  if (!select) {
    error = Failure("cannot read the user's keys");
    return keys;
  }
  BindText(select.get(), 1, name);
  while (sqlite3_step(select.get()) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(select.get(), 0);
    if (text != nullptr) keys.emplace_back(reinterpret_cast<const char*>(text));
  }
  return keys;
}

bool UserStore::AddKey(const std::string& name, const std::string& key, std::string& error) {
  // The key table does not check that the user exists, so it is done here. Only `missing` stops
  // the method: a user whose row AccountOf refuses still counts as present.
  if (Find(name, LocalDay()).missing) {
    error = Refusal(name, "not in the user database");
    return false;
  }
  // With (name, key) as the primary key, OR IGNORE turns adding the same line again into a success
  // without a second row.
  auto insert = Prepare(db_, "INSERT OR IGNORE INTO user_keys (name, key) VALUES (?, ?)");
  if (insert) {
    BindText(insert.get(), 1, name);
    BindText(insert.get(), 2, key);
  }
  if (!insert || sqlite3_step(insert.get()) != SQLITE_DONE) {
    error = Failure("cannot add the key");
    return false;
  }
  return true;
}

bool UserStore::DeleteKey(const std::string& name, const std::string& key, std::string& error) {
  // The key has to match the stored line exactly, while the name matches in any case. Removing a
  // key that is not there also returns true, as the number of deleted rows is not asked for.
  auto remove = Prepare(db_, "DELETE FROM user_keys WHERE name = ? AND key = ?");
  if (remove) {
    BindText(remove.get(), 1, name);
    BindText(remove.get(), 2, key);
  }
  if (!remove || sqlite3_step(remove.get()) != SQLITE_DONE) {
    error = Failure("cannot remove the key");
    return false;
  }
  return true;
}

}  // namespace kestovar::board
