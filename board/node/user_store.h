#pragma once
// The board's users in an SQLite database in the system directory (USERS.DB), shared by every
// node: each user's security level, the minutes used today and the kilobytes downloaded today.
// The daily counters start again at zero on the first load of a new day.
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
  // `today` is YYYY-MM-DD. nullopt and a message when the database fails.
  std::optional<UserRow> LoadOrCreate(const std::string& name, std::int16_t new_level,
                                      const std::string& today, std::string& error);
  // Writes the row's level and counters back, in one transaction.
  bool Save(const UserRow& row, std::string& error);

 private:
  explicit UserStore(sqlite3* db, std::string file) : db_(db), file_(std::move(file)) {}
  bool Execute(const char* sql, std::string& error);
  std::string Failure(const char* what) const;

  sqlite3* db_ = nullptr;
  std::string file_;
};

// Today's date in local time as YYYY-MM-DD.
std::string LocalDay();

}  // namespace kestovar::board
