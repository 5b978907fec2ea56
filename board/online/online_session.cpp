#include "board/online/online_session.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>

#include "board/charset/quoted.h"
#include "board/online/process_state.h"
#include "board/platform/binary_file.h"
#include "board/platform/local_time.h"

namespace kestovar::board {
namespace {

std::string LocalTimeNow() {
  return LocalTimeText("%Y-%m-%d %H:%M:%S");
}

}  // namespace

OnlineSession::OnlineSession(const std::filesystem::path& node_folder, std::string user,
                             SessionChannel channel, std::string way, std::string from)
    : file_(node_folder / kOnlineRecordFile) {
  record_.user = std::move(user);
  record_.since = LocalTimeNow();
  record_.process = getpid();
  record_.process_start = ProcessStartTicks(record_.process).value_or(0);
  record_.channel = channel;
  record_.way = std::move(way);
  record_.from = std::move(from);
  const std::string text = FormatOnlineRecord(record_);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  written_ = ReplaceWholeFile(file_, std::span(bytes, text.size()), serial_);
  if (!written_) {
    error_ = "cannot write the on-line record " + QuotedForTerminal(file_.string()) + ": " +
             std::strerror(errno);
  }
}

OnlineSession::~OnlineSession() {
  if (!written_) return;
  // Another session may have taken the node since (this one's record replaced), and a child
  // process made by fork carries a copy of this object: neither may remove the record.
  const auto on_file = ReadOnlineRecordFile(file_);
  if (!on_file || *on_file != record_ || getpid() != record_.process) return;
  unlink(file_.c_str());
}

}  // namespace kestovar::board
