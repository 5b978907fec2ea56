#pragma once
// The user's session on a node: the user record as the module sees it (the bytes of HostUser),
// the limit table and the host configuration built from the board's settings, the session's
// minutes, and the saves that add what the session changed to the stored row.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "board/system/activity_log.h"
#include "board/system/board_settings.h"
#include "board/system/user_store.h"

namespace kestovar::board {

class UserSession {
 public:
  // The size of the user record the node keeps.
  static constexpr std::size_t kUserRecordSize = 0x400;
  static constexpr std::size_t kUserNameOffset = 0;  // the user's name, 36 bytes
  static constexpr std::size_t kUserNameSize = 36;

  // `users` may be null: the record is then kept in memory only. Failed saves are logged.
  UserSession(const BoardSettings& settings, UserStore* users, UserRow user, ActivityLog& log);

  std::span<std::uint8_t> record() { return record_; }
  std::span<std::uint8_t> limits() { return limits_; }
  std::span<std::uint8_t> host_config() { return host_config_; }
  const UserRow& row() const { return row_; }

  // Adds what the session changed in the user record since the last save to the stored row,
  // and takes the row as stored back into the record (with what other nodes added meanwhile);
  // false (with a log line) when it failed, and the changes wait for the next save.
  bool Save();
  // Adds `kilobytes` to the download counter and saves, in one transaction with the check that
  // the stored counter (other nodes' downloads included) stays at `most` or under; false when it
  // would not (nothing is added; the record then holds the counter as stored) or the save failed.
  bool TakeKilobytes(std::int64_t kilobytes, std::int64_t most);
  // Minutes of this session so far.
  std::int32_t SessionMinutes() const;
  // The time until the session's minute count goes up next.
  std::chrono::microseconds UntilNextSessionMinute() const;
  // The user's time left today, in minutes.
  std::int16_t TimeLeft() const;
  // What a program changed in the record's counters since the last save (the session's own
  // minutes left out): minutes and kilobytes given to the user (negative: taken).
  std::pair<std::int64_t, std::int64_t> GivenSinceSave() const;
  // Adds to the user's transfer totals in the store (a failure is logged).
  void AddTransfers(const UserTransfers& added);
  // The user's security level in the record (the sysop may have changed it this session).
  std::int16_t SecurityLevel() const;
  // Kilobytes downloaded today, as the record has them; adding counts more, saved as usual.
  std::int32_t KilobytesDownloaded() const;
  void AddDownloadedKilobytes(std::int32_t kilobytes);

 private:
  // The record's counters and level as they were when the row was last loaded or saved, and the
  // session's minutes then: what changed since is what the next save adds.
  struct SavedFields {
    std::int16_t level = 0;
    std::int32_t minutes_used = 0;
    std::int32_t kilobytes_downloaded = 0;
    std::int32_t session_minutes = 0;
  };

  UserChanges UnsavedChanges(std::int32_t session_minutes) const;
  void StoreFields(UserRow row, std::int32_t session_minutes);

  const BoardSettings& settings_;
  UserStore* users_;
  ActivityLog& log_;
  UserRow row_;
  std::vector<std::uint8_t> record_;
  SavedFields saved_;
  std::vector<std::uint8_t> limits_;
  std::vector<std::uint8_t> host_config_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace kestovar::board
