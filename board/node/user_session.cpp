#include "board/node/user_session.h"

#include <algorithm>

#include "host/bytes.h"

namespace kestovar::board {
namespace {

using Clock = std::chrono::steady_clock;

// The row with the changes added, for a session that keeps its user in memory only.
UserRow WithChanges(UserRow row, const UserChanges& changes) {
  const auto add = [](std::int32_t counter, std::int64_t change) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(counter + change, INT32_MIN, INT32_MAX));
  };
  row.minutes_used = add(row.minutes_used, changes.minutes_used);
  row.kilobytes_downloaded = add(row.kilobytes_downloaded, changes.kilobytes_downloaded);
  if (changes.level) row.level = *changes.level;
  return row;
}

}  // namespace

UserSession::UserSession(const BoardSettings& settings, UserStore* users, UserRow user,
                         ActivityLog& log)
    : settings_(settings),
      users_(users),
      log_(log),
      record_(kUserRecordSize, 0),
      limits_(BuildHostLimits(settings)),
      host_config_(BuildHostConfig(settings)),
      start_(Clock::now()) {
  std::copy_n(user.name.begin(), std::min(user.name.size(), kUserNameSize - 1),
              record_.begin() + kUserNameOffset);
  StoreFields(std::move(user), 0);
}

std::int32_t UserSession::SessionMinutes() const {
  return static_cast<std::int32_t>(
      std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - start_).count());
}

std::chrono::microseconds UserSession::UntilNextSessionMinute() const {
  const auto next = start_ + std::chrono::minutes(SessionMinutes() + 1);
  return std::max(std::chrono::microseconds(0),
                  std::chrono::ceil<std::chrono::microseconds>(next - Clock::now()));
}

// The level's daily minutes, less the minutes used (as the record holds them), less this
// session's minutes; a level the settings do not list has no minutes.
std::int16_t UserSession::TimeLeft() const {
  const auto* limits = settings_.Find(GetInt16(record_, user_record::kSecurityLevel));
  const long long daily = limits != nullptr ? limits->daily_minutes : 0;
  const long long left = daily - GetInt32(record_, user_record::kTimeUsed) - SessionMinutes();
  return static_cast<std::int16_t>(std::clamp<long long>(left, INT16_MIN, INT16_MAX));
}

// What the session changed in the record since the last save: the counters' differences, this
// session's minutes since then, and the level when it was set.
UserChanges UserSession::UnsavedChanges(std::int32_t session_minutes) const {
  UserChanges changes;
  changes.minutes_used = std::int64_t{GetInt32(record_, user_record::kTimeUsed)} -
                         saved_.minutes_used + session_minutes - saved_.session_minutes;
  changes.kilobytes_downloaded =
      std::int64_t{GetInt32(record_, user_record::kKilobytesDownloaded)} -
      saved_.kilobytes_downloaded;
  const std::int16_t level = GetInt16(record_, user_record::kSecurityLevel);
  if (level != saved_.level) changes.level = level;
  return changes;
}

// Takes the row as stored into the record. The record's used time leaves out the session's
// minutes so far, which TimeLeft counts on its own.
void UserSession::StoreFields(UserRow row, std::int32_t session_minutes) {
  const auto minutes = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      std::int64_t{row.minutes_used} - session_minutes, INT32_MIN, INT32_MAX));
  PutInt16(record_, user_record::kSecurityLevel, row.level);
  PutInt32(record_, user_record::kTimeUsed, minutes);
  PutInt32(record_, user_record::kKilobytesDownloaded, row.kilobytes_downloaded);
  saved_ = {row.level, minutes, row.kilobytes_downloaded, session_minutes};
  row_ = std::move(row);
}

std::pair<std::int64_t, std::int64_t> UserSession::GivenSinceSave() const {
  return {std::int64_t{saved_.minutes_used} - GetInt32(record_, user_record::kTimeUsed),
          std::int64_t{saved_.kilobytes_downloaded} -
              GetInt32(record_, user_record::kKilobytesDownloaded)};
}

void UserSession::AddTransfers(const UserTransfers& added) {
  std::string error;
  if (users_ != nullptr && !users_->AddTransfers(row_.name, added, error)) {
    log_.Write("The user's totals were not saved: " + error);
  }
}

bool UserSession::Save() {
  const std::int32_t session_minutes = SessionMinutes();
  const UserChanges changes = UnsavedChanges(session_minutes);
  if (users_ == nullptr) {
    StoreFields(WithChanges(row_, changes), session_minutes);
    return true;
  }
  std::string error;
  auto row = users_->Apply(row_.name, changes, LocalDay(), error);
  if (!row) {
    log_.Write("User record not saved: " + error);
    return false;
  }
  StoreFields(std::move(*row), session_minutes);
  return true;
}

bool UserSession::TakeKilobytes(std::int64_t kilobytes, std::int64_t most) {
  const std::int32_t session_minutes = SessionMinutes();
  UserChanges changes = UnsavedChanges(session_minutes);
  changes.kilobytes_downloaded += kilobytes;
  if (users_ == nullptr) {
    if (row_.kilobytes_downloaded + changes.kilobytes_downloaded > most) return false;
    StoreFields(WithChanges(row_, changes), session_minutes);
    return true;
  }
  std::string error;
  auto row = users_->Apply(row_.name, changes, LocalDay(), error, most);
  if (!row) {
    if (error != kOverDailyKilobytes) log_.Write("User record not saved: " + error);
    Save();  // the counter as the other nodes left it
    return false;
  }
  StoreFields(std::move(*row), session_minutes);
  return true;
}

std::int16_t UserSession::SecurityLevel() const {
  return GetInt16(record_, user_record::kSecurityLevel);
}

std::int32_t UserSession::KilobytesDownloaded() const {
  return GetInt32(record_, user_record::kKilobytesDownloaded);
}

void UserSession::AddDownloadedKilobytes(std::int32_t kilobytes) {
  PutInt32(record_, user_record::kKilobytesDownloaded, KilobytesDownloaded() + kilobytes);
}

}  // namespace kestovar::board
