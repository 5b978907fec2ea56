#pragma once
// A session's presence on its node: the on-line record written when the session starts and
// removed when it ends, however it ends (an exception unwinding, a stop signal the session turns
// into an ordinary end). A session killed outright leaves its record behind, but its process is
// gone, so ReadOnlineRecord counts no one on line.
#include <cstdint>
#include <filesystem>
#include <string>

#include "board/online/online_record.h"

namespace kestovar::board {

class OnlineSession {
 public:
  // Writes this process's record for `user`, on line from now, into the node's work folder:
  // a new file renamed into place, so that a reader never sees half a record. When that fails,
  // ok() is false and error() says why; the session may go on without it.
  // A caller's record says how the caller came (`way`) and from which address and port (`from`).
  OnlineSession(const std::filesystem::path& node_folder, std::string user, SessionChannel channel,
                std::string way = {}, std::string from = {});
  // Removes the record, when it is still this session's.
  ~OnlineSession();
  OnlineSession(const OnlineSession&) = delete;
  OnlineSession& operator=(const OnlineSession&) = delete;

  bool ok() const { return written_; }
  const std::string& error() const { return error_; }
  const OnlineRecord& record() const { return record_; }

 private:
  std::filesystem::path file_;
  OnlineRecord record_;
  bool written_ = false;
  std::string error_;
  std::uint64_t serial_ = 0;  // makes the name of the new file unique
};

}  // namespace kestovar::board
