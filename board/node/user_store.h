#pragma once
// The board's users in an SQLite database in the system directory (USERS.DB), shared by every
// node: each user's security level, the minutes used today and the kilobytes downloaded today.
// The daily counters start again at zero on the first load or save of a new day.
//
// Several nodes may hold the same user at once, so a node never writes its copy of the row
// back: it applies what its session changed to the stored row, in one transaction.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct sqlite3;

namespace kestovar::board {

inline constexpr const char* kUserDatabaseFile = "USERS.DB";

struct UserRow {
  std::string name;
  std::int16_t level = 0;
  std::int32_t minutes_used = 0;
  std::int32_t kilobytes_downloaded = 0;
  std::string day;  // YYYY-MM-DD of the counters
};

// What a session changed in a user's row since it last saved.
struct UserChanges {
  std::int64_t minutes_used = 0;          // added to the stored counter
  std::int64_t kilobytes_downloaded = 0;  // added to the stored counter
  std::optional<std::int16_t> level;      // the new level, when the session set one
};

class UserStore {
 public:
  // Opens (or creates) the database; nullopt and a message naming the file when it cannot.
  // Several nodes share the database: a writer waits up to `busy_timeout_ms` for another's lock.
  static constexpr int kBusyTimeoutMs = 5000;
  static std::optional<UserStore> Open(const std::filesystem::path& file, std::string& error,
                                       int busy_timeout_ms = kBusyTimeoutMs);
  UserStore(UserStore&& other) noexcept;
  UserStore& operator=(UserStore&&) = delete;
  ~UserStore();

  // The user's row with today's counters; made with `new_level` when it does not exist yet.
  // `today` is YYYY-MM-DD. nullopt and a message when the database fails or the stored row
  // holds a value the board cannot take (empty, not a whole number, or out of range); a refused
  // row is left as it was.
  std::optional<UserRow> LoadOrCreate(const std::string& name, std::int16_t new_level,
                                      const std::string& today, std::string& error);
  // Adds `changes` to the user's stored row in one transaction, after starting the daily
  // counters again when the row's day is not `today`, and returns the row as now stored.
  // nullopt and a message, with nothing changed, when the user is not there, the stored row is
  // refused as by LoadOrCreate, or a counter would leave its range.
  std::optional<UserRow> Apply(const std::string& name, const UserChanges& changes,
                               const std::string& today, std::string& error);

 private:
  class Transaction;

  explicit UserStore(sqlite3* db, std::string file) : db_(db), file_(std::move(file)) {}
  bool Execute(const char* sql, std::string& error);
  std::string Failure(const char* what) const;
  std::string Refusal(const std::string& name, const std::string& why) const;
  bool StartDay(const std::string& name, const std::string& today, std::string& error);
  std::optional<UserRow> ReadRow(const std::string& name, std::string& error);
  bool WriteRow(const UserRow& row, std::string& error);

  sqlite3* db_ = nullptr;
  std::string file_;
};

// Today's date in local time as YYYY-MM-DD.
std::string LocalDay();

}  // namespace kestovar::board
