#include "board/callers/session/transfer_screen.h"

#include <algorithm>

#include "board/callers/connection/caller_connection.h"
#include "board/charset/quoted.h"
#include "board/functions/menu_function_text.h"
#include "board/node/node_view.h"
#include "host/format.h"

namespace kestovar::board {
namespace {

constexpr int kLeft = 3;
constexpr int kValueColumn = 15;
constexpr int kBarLength = 60;
constexpr int kNameRow = 4, kBarRow = 6, kBytesRow = 8, kRateRow = 9, kLeftRow = 10, kNoteRow = 12;
constexpr std::uint8_t kTitleColor = 0x1F, kLabelColor = 0x07, kValueColor = 0x0F, kBarColor = 0x0B;

void Put(ScreenModel& screen, int column, int row, std::uint8_t color, std::string_view text) {
  screen.GotoXY(column, row);
  screen.SetColor(color);
  screen.ClearEol();
  for (const char c : text) screen.PutGlyph(static_cast<std::uint8_t>(c));
}

void Field(ScreenModel& screen, int row, std::string_view label, std::string_view value) {
  Put(screen, kLeft, row, kLabelColor, label);
  Put(screen, kValueColumn, row, kValueColor, value);
}

// The time the file still needs: the transfer's own estimate, else the file's bytes left at
// the rate so far.
std::string TimeText(const TransferProgress& progress) {
  auto seconds = progress.left.count();
  if (seconds <= 0 && progress.size > progress.bytes && progress.bytes_per_second > 0) {
    seconds = static_cast<std::int64_t>(static_cast<double>(progress.size - progress.bytes) /
                                        progress.bytes_per_second);
  }
  if (seconds <= 0) return "--:--";
  return Format("%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
}

std::string BytesText(const TransferProgress& progress) {
  const auto done = static_cast<unsigned long long>(progress.bytes);
  if (progress.size == 0) return Format("%llu", done);
  return Format("%llu of %llu", done, static_cast<unsigned long long>(progress.size));
}

}  // namespace

CallerConnection* TransferConnection(NodeView& node, std::string_view what) {
  auto* connection = node.caller_connection();
  if (connection == nullptr) {
    node.Log(std::string(what) + ": no connection to a caller");
    Say(node, "\n\nFiles go to and from callers only over a caller's connection.\n");
  }
  return connection;
}

std::string RateText(double bytes_per_second) {
  return Format("%.1f KB/s", bytes_per_second / 1024.0);
}

TransferScreen::TransferScreen(NodeView& node, std::string_view title) : node_(node) {
  node_.Render();  // what the caller was told reaches the caller before the protocol starts
  node_.HoldCaller(true);
  ScreenModel& screen = node_.screen();
  screen.SetColor(kLabelColor);
  screen.Clear();
  std::string bar = " " + std::string(title);
  bar.resize(ScreenModel::kColumns, ' ');
  Put(screen, 1, 1, kTitleColor, bar);
  Field(screen, kNameRow, "File:", "waiting for the caller's program");
  Put(screen, kLeft, kNoteRow, kLabelColor,
      "The caller's terminal shows nothing from the board until the transfer ends.");
  node_.Render();
}

void TransferScreen::Release() {
  if (held_) node_.HoldCaller(false);
  held_ = false;
}

TransferHooks TransferScreen::Hooks() {
  TransferHooks hooks;
  hooks.log = [this](std::string_view line) { node_.Log("ZMODEM: " + QuotedForTerminal(line)); };
  hooks.progress = [this](const TransferProgress& progress) { Draw(progress); };
  hooks.stop = [this] {
    const auto* flag = node_.stop_flag();
    return flag != nullptr && *flag != 0;
  };
  hooks.typed_ahead = node_.TakeTypedAhead();
  return hooks;
}

double TransferScreen::RateOf(const std::string& file) const {
  const auto found = rates_.find(file);
  return found == rates_.end() ? last_rate_ : found->second;
}

void TransferScreen::Draw(const TransferProgress& progress) {
  if (progress.file.empty()) return;
  rates_[progress.file] = last_rate_ = progress.bytes_per_second;
  ScreenModel& screen = node_.screen();
  Field(screen, kNameRow, "File:", ShownName(progress.file).substr(0, 64));
  const auto filled =
      progress.size == 0
          ? 0
          : static_cast<int>(std::min(progress.bytes, progress.size) * kBarLength / progress.size);
  screen.GotoXY(kLeft, kBarRow);
  screen.SetColor(kBarColor);
  for (int i = 0; i < kBarLength; ++i) screen.PutGlyph(i < filled ? 0xDB : 0xB0);
  const int percent =
      progress.size == 0
          ? 0
          : static_cast<int>(std::min(progress.bytes, progress.size) * 100 / progress.size);
  screen.SetColor(kValueColor);
  screen.Write(Format(" %3d%%", percent));
  Field(screen, kBytesRow, "Bytes:", BytesText(progress));
  Field(screen, kRateRow, "Rate:", RateText(progress.bytes_per_second));
  Field(screen, kLeftRow, "Time left:", TimeText(progress));
  node_.Render();
}

}  // namespace kestovar::board
