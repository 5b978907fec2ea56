/*
 * Keeps the board's users in one SQLite table, a row per name, with counters that belong to a
 * single day. Open makes the connection and the table; LoadOrCreate then fetches a row, first
 * adding it or clearing another day's counters, and Save overwrites it. Both work inside a write
 * transaction on the store's own connection.
 */
#include "board/node/user_store.h"

#include <sqlite3.h>

#include <ctime>
#include <memory>
#include <utility>

#include "board/charset/quoted.h"

namespace kestovar::board {
namespace {

// NOCASE makes the key ignore the case of ASCII letters: SYSOP and Sysop are one row, and the
// lookups by name below follow the same rule.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS users ("
    " name TEXT PRIMARY KEY COLLATE NOCASE,"
    " level INTEGER NOT NULL,"
    " minutes_used INTEGER NOT NULL DEFAULT 0,"
    " kilobytes_downloaded INTEGER NOT NULL DEFAULT 0,"
    " day TEXT NOT NULL DEFAULT '')";

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return nullptr;
  return Statement(statement);
}

// The columns can hold 64-bit integers, so a stored 3000000000 is read as 2147483647 instead of
// wrapping to a negative count.
std::int32_t Clamp32(sqlite3_int64 value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace

// The day in the machine's local time zone. LoadOrCreate compares days as text, so another format
// here would make stored days differ from today.
std::string LocalDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::optional<UserStore> UserStore::Open(const std::filesystem::path& file, std::string& error,
                                         int busy_timeout_ms) {
  sqlite3* db = nullptr;
  const int opened =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (opened != SQLITE_OK) {
    // SQLite usually hands back a handle even when the open fails. It holds the message and still
    // has to be closed, so the text is copied first.
    error = QuotedForTerminal(file.string()) + ": cannot open the user database: " +
            (db ? sqlite3_errmsg(db) : sqlite3_errstr(opened));
    sqlite3_close(db);
    return std::nullopt;
  }
  sqlite3_busy_timeout(db, busy_timeout_ms);
  UserStore store(db, file.string());
  if (!store.Execute(kSchema, error)) return std::nullopt;
  return store;
}

// The source is left with a null handle, which sqlite3_close ignores, so the connection is closed
// only once.
UserStore::UserStore(UserStore&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), file_(std::move(other.file_)) {}

UserStore::~UserStore() {
  sqlite3_close(db_);
}

std::string UserStore::Failure(const char* what) const {
  return QuotedForTerminal(file_) + ": " + what + ": " + sqlite3_errmsg(db_);
}

bool UserStore::Execute(const char* sql, std::string& error) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  error = Failure("the user database failed");
  return false;
}

std::optional<UserRow> UserStore::LoadOrCreate(const std::string& name, std::int16_t new_level,
                                               const std::string& today, std::string& error) {
  // IMMEDIATE takes the write lock at once, so two nodes never both make the same user.
  if (!Execute("BEGIN IMMEDIATE", error)) return std::nullopt;
  auto fail = [&](const char* what) -> std::optional<UserRow> {
    // The message is taken before the ROLLBACK, which would replace SQLite's last error with its
    // own outcome.
    error = Failure(what);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::nullopt;
  };
  // A name already in the table makes this insert do nothing, so new_level counts only for a new
  // user.
  auto insert = Prepare(db_, "INSERT OR IGNORE INTO users (name, level, day) VALUES (?, ?, ?)");
  if (!insert) return fail("cannot add the user");
  sqlite3_bind_text(insert.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(insert.get(), 2, new_level);
  sqlite3_bind_text(insert.get(), 3, today.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(insert.get()) != SQLITE_DONE) return fail("cannot add the user");
  // A new day starts the daily counters again.
  auto reset = Prepare(db_,
                       "UPDATE users SET minutes_used = 0, kilobytes_downloaded = 0, day = ?"
                       " WHERE name = ? AND day <> ?");
  if (!reset) return fail("cannot start the day's counters");
  sqlite3_bind_text(reset.get(), 1, today.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(reset.get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
  // Any day other than today matches, even a later one after the clock was set back; a row just
  // inserted already has today and keeps its zeros.
  sqlite3_bind_text(reset.get(), 3, today.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(reset.get()) != SQLITE_DONE) return fail("cannot start the day's counters");
  auto select = Prepare(
      db_, "SELECT name, level, minutes_used, kilobytes_downloaded, day FROM users WHERE name = ?");
  if (!select) return fail("cannot read the user");
  sqlite3_bind_text(select.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(select.get()) != SQLITE_ROW) return fail("cannot read the user");
  UserRow row;
  row.name = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
  row.level = static_cast<std::int16_t>(sqlite3_column_int(select.get(), 1));
  row.minutes_used = Clamp32(sqlite3_column_int64(select.get(), 2));
  row.kilobytes_downloaded = Clamp32(sqlite3_column_int64(select.get(), 3));
  row.day = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 4));
  // SQLite's column pointers end with the statement; the texts were copied into row above, so it
  // can be finalized before the COMMIT.
  select.reset();
  // A COMMIT that fails as busy leaves the transaction open, and the next BEGIN would then fail,
  // hence the ROLLBACK.
  if (!Execute("COMMIT", error)) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::nullopt;
  }
  return row;
}

bool UserStore::Save(const UserRow& row, std::string& error) {
  if (!Execute("BEGIN IMMEDIATE", error)) return false;
  auto update = Prepare(db_,
                        "UPDATE users SET level = ?, minutes_used = ?, kilobytes_downloaded = ?,"
                        " day = ? WHERE name = ?");
  bool ok = update != nullptr;
  if (ok) {
    sqlite3_bind_int(update.get(), 1, row.level);
    sqlite3_bind_int64(update.get(), 2, row.minutes_used);
    sqlite3_bind_int64(update.get(), 3, row.kilobytes_downloaded);
    sqlite3_bind_text(update.get(), 4, row.day.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(update.get(), 5, row.name.c_str(), -1, SQLITE_TRANSIENT);
    // An UPDATE that matches no name still ends in SQLITE_DONE; the change count of 1 is what
    // makes saving an unknown user fail.
    ok = sqlite3_step(update.get()) == SQLITE_DONE && sqlite3_changes(db_) == 1;
  }
  update.reset();
  if (!ok) {
    error = Failure("cannot save the user");
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  return Execute("COMMIT", error);
}

}  // namespace kestovar::board
