#pragma once
// Copies that lose nothing: the bytes go to a new file beside the target, which takes the
// target's name only once it is complete; no existing file is ever replaced, emptied or removed.
#include <cstdint>
#include <filesystem>
#include <functional>

namespace kestovar::board {

enum class CopyOutcome {
  kCopied,       // the copy is complete, under CopyResult::target
  kSameFile,     // the target is the source itself (after links): nothing was done
  kCannotRead,   // the source is not a regular file that can be read
  kCannotWrite,  // no new file could be made beside the target, or it could not be named
  kFailed,       // reading or writing failed part way; the new file was removed
};

struct CopyResult {
  CopyOutcome outcome = CopyOutcome::kFailed;
  std::filesystem::path target;  // where the copy is, or would have been
  std::uint64_t size = 0;        // the source's size
};

// Told how many bytes of how many are copied: once before the first byte, then after each piece.
using CopyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Copies `from` to `to`. When `to` names another file already, that file is kept and the copy
// takes the first free name of NAME-1.EXT, NAME-2.EXT, ... beside it. `serial` makes the names of
// the new files unique.
CopyResult CopyWithoutLoss(const std::filesystem::path& from, const std::filesystem::path& to,
                           const CopyProgress& progress, std::uint64_t& serial);

}  // namespace kestovar::board
