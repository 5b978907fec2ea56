#pragma once
// The board's users in an SQLite database in the system directory (USERS.DB), shared by every
// node: each user's security level, the minutes used today and the kilobytes downloaded today,
// the hash of the user's password, the character set the user chose, and the totals since the
// first call (calls, first and last call, files and kilobytes down and up). The daily counters
// start again at zero on the first load or save of a new day.
//
// The store never sees a password in the clear: it keeps the hash it is given (a user without
// one cannot log in as a caller; the local console needs none).
//
// Several nodes may hold the same user at once, so a node never writes its copy of the row
// back: it applies what its session changed to the stored row, in one transaction.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kestovar::board {

inline constexpr const char* kUserDatabaseFile = "USERS.DB";

// The character set a user chose for the terminal: automatic (the board finds out), or one.
enum class UserCharset { kAutomatic, kUtf8, kCp437 };

// "auto", "utf-8" or "cp437": how the choice is written in USERS.DB and on the command line.
std::string_view UserCharsetName(UserCharset charset);
// The choice with that name, in any case.
std::optional<UserCharset> UserCharsetNamed(std::string_view name);

struct UserRow {
  std::string name;
  std::int16_t level = 0;
  std::int32_t minutes_used = 0;
  std::int32_t kilobytes_downloaded = 0;
  std::string day;  // YYYY-MM-DD of the counters
  UserCharset charset = UserCharset::kAutomatic;
};

// A user as a login sees it: the row, and the hash of the password (none: no caller's login).
struct UserAccount {
  UserRow row;
  std::optional<std::string> password_hash;
};

// What looking a user up found: the account, or why not (`missing` when no user has the name).
struct UserLookup {
  std::optional<UserAccount> account;
  bool missing = false;
  std::string error;
};

// Every user that could be read, by name, and a message for each row that was refused.
struct UserList {
  std::vector<UserAccount> users;
  std::vector<std::string> refused;
};

// Files and kilobytes sent to and received from a user.
struct UserTransfers {
  std::int64_t files_downloaded = 0;
  std::int64_t kilobytes_downloaded = 0;
  std::int64_t files_uploaded = 0;
  std::int64_t kilobytes_uploaded = 0;
};

// A user's totals since the first call: calls, first and last call ("YYYY-MM-DD HH:MM", empty
// before the first), and the transfers of every call.
struct UserTotals {
  std::int64_t calls = 0;
  std::string first_call;
  std::string last_call;
  UserTransfers transfers;
};

// What a session changed in a user's row since it last saved.
struct UserChanges {
  std::int64_t minutes_used = 0;          // added to the stored counter
  std::int64_t kilobytes_downloaded = 0;  // added to the stored counter
  std::optional<std::int16_t> level;      // the new level, when the session set one
};

inline constexpr const char* kOverDailyKilobytes = "more than the kilobytes left today";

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
  // With `most_kilobytes`, the most the stored download counter may hold after a change that
  // adds to it: when it would hold more, nothing is changed and `error` is kOverDailyKilobytes.
  // Checked in the same transaction, so that the nodes of one user share one day.
  std::optional<UserRow> Apply(const std::string& name, const UserChanges& changes,
                               const std::string& today, std::string& error,
                               std::optional<std::int64_t> most_kilobytes = std::nullopt);

  // Adds `kilobytes` to the user's uploads of today in one transaction with the check that they
  // stay at `most` or under (the day started again first); false with `error` at
  // kOverDailyKilobytes when they would not, and nothing is changed.
  bool TakeUploadKilobytes(const std::string& name, std::int64_t kilobytes, std::int64_t most,
                           const std::string& today, std::string& error);
  // The user's account with today's counters (the row refused as by LoadOrCreate).
  UserLookup Find(const std::string& name, const std::string& today);
  // Adds a new user with today's counters at zero; false and a message when the name (in any
  // case) is taken or the database fails.
  bool Add(const std::string& name, std::int16_t level,
           const std::optional<std::string>& password_hash, const std::string& today,
           std::string& error);
  // Replaces the user's password hash (made by the caller: the store never sees the password).
  bool SetPasswordHash(const std::string& name, const std::string& hash, std::string& error);
  bool SetCharset(const std::string& name, UserCharset charset, std::string& error);
  // Every user, in the order of their names; counters of another day read as zero.
  std::optional<UserList> List(const std::string& today, std::string& error);
  // Removes the user and the user's keys; false and a message when there is no such user.
  bool Delete(const std::string& name, std::string& error);
  // Counts a call of the user at `when` ("YYYY-MM-DD HH:MM"): the first one's time is kept.
  bool RecordCall(const std::string& name, const std::string& when, std::string& error);
  // Adds to the user's transfer totals.
  bool AddTransfers(const std::string& name, const UserTransfers& added, std::string& error);
  std::optional<UserTotals> Totals(const std::string& name, std::string& error);

  // The public keys the user may log in with over SSH, each a line as OpenSSH writes it (the
  // store keeps them as given; board/auth/public_key.h reads them). Empty, and a message, when
  // the database fails.
  std::vector<std::string> Keys(const std::string& name, std::string& error);
  // Adds a key line for the user (a key the user has already stays once); false and a message
  // when there is no such user or the database fails.
  bool AddKey(const std::string& name, const std::string& key, std::string& error);
  bool DeleteKey(const std::string& name, const std::string& key, std::string& error);

 private:
  class Transaction;

  explicit UserStore(sqlite3* db, std::string file) : db_(db), file_(std::move(file)) {}
  bool Execute(const char* sql, std::string& error);
  bool AddMissingColumns(std::string& error);
  std::optional<bool> HasAllColumns(std::string& error);
  bool UpdateOne(sqlite3_stmt* update, const std::string& name, std::string& error);
  std::string Failure(const char* what) const;
  std::string Refusal(const std::string& name, const std::string& why) const;
  bool StartDay(const std::string& name, const std::string& today, std::string& error);
  std::optional<UserAccount> ReadRow(const std::string& name, std::string& error,
                                     bool* missing = nullptr);
  bool WriteRow(const UserRow& row, std::string& error);

  sqlite3* db_ = nullptr;
  std::string file_;
};

// Today's date in local time as YYYY-MM-DD.
std::string LocalDay();

}  // namespace kestovar::board
