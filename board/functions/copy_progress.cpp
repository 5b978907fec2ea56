#include "board/functions/copy_progress.h"

#include "board/functions/menu_function_text.h"
#include "board/node/node_view.h"
#include "board/platform/file_copy.h"
#include "host/format.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

constexpr int kBarLength = 40;

// Draws "NAME  [#####.....]  n%" on the current line of the screen model.
void DrawProgress(NodeView& node, std::uint64_t done, std::uint64_t total) {
  auto& screen = node.screen();
  const int row = screen.row();
  const int filled = total == 0 ? kBarLength : static_cast<int>(done * kBarLength / total);
  screen.GotoXY(30, row);
  screen.SetColor(0x0F);
  for (int i = 0; i < kBarLength; ++i) screen.PutGlyph(i < filled ? 0xDB : 0xB0);
  const auto percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
  screen.SetColor(0x07);
  screen.Write(Format(" %3d%%", percent));
  node.RenderIfDue();
}

}  // namespace

std::optional<fs::path> CopyWithProgress(NodeView& node, std::string_view what,
                                         const fs::path& from, const fs::path& to) {
  node.screen().SetColor(0x07);
  SayLine(node, ShownName(from.filename().string()).substr(0, 28));
  std::uint64_t serial = 0;
  const CopyResult result = CopyWithoutLoss(
      from, to,
      [&node](std::uint64_t done, std::uint64_t total) { DrawProgress(node, done, total); },
      serial);
  const std::string folder = to.parent_path().string();
  std::string why;
  switch (result.outcome) {
    case CopyOutcome::kCopied:
      if (result.target != to) {
        SayLine(node, "  copied as ", ShownName(result.target.filename().string()));
      }
      node.Render();
      return result.target;
    case CopyOutcome::kSameFile:
      SayLine(node, "  it is already in ", ShownName(folder) + "; not copied again.");
      node.Log(std::string(what) + ": " + from.string() + " is already in " + folder);
      return std::nullopt;
    case CopyOutcome::kCannotRead:
      why = " cannot be read";
      break;
    case CopyOutcome::kCannotWrite:
      why = " cannot be written in " + folder;
      break;
    case CopyOutcome::kFailed:
      why = " could not be copied to " + folder;
      break;
  }
  SayLine(node, "  it", ShownName(why) + ".");
  node.Log(std::string(what) + ": " + from.string() + why);
  return std::nullopt;
}

}  // namespace kestovar::board
