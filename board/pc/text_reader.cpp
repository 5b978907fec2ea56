#include "board/pc/text_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "board/pc/posix_file.h"
#include "board/pc/text_scan.h"

namespace kestovar::board {
namespace {

// The characters of one piece: fgets into an 80-byte buffer stops after 79.
constexpr std::uint64_t kPieceChars = pc::TextReader::kPieceBuffer - 1;

// Pieces are counted 64 bytes at a time: two line feeds in one chunk are less than 79
// characters apart, so only the first line that ends in a chunk can give more than one piece.
constexpr std::size_t kChunk = 64;

// How far SkipPieces has come: pieces dropped so far, and where the current line starts.
struct SkipState {
  std::int64_t count;
  std::int64_t done = 0;
  std::uint64_t line_start;
};

class DosTextReader : public pc::TextReader {
 public:
  DosTextReader(int fd, std::size_t block) : fd_(fd), block_(block), buffer_(new char[block]) {}
  ~DosTextReader() override { close(fd_); }
  DosTextReader(const DosTextReader&) = delete;
  DosTextReader& operator=(const DosTextReader&) = delete;

  std::size_t ReadPiece(std::span<char, kPieceBuffer> buffer) override;
  std::int64_t SkipPieces(std::int64_t count) override;
  void Rewind() override { Seek(0); }
  std::uint64_t Tell() override { return base_ + pos_; }
  void Seek(std::uint64_t position) override;

 private:
  std::size_t Available() const { return end_ - pos_; }
  char ByteAt(std::uint64_t offset) const { return buffer_[offset - base_]; }
  void Fill(std::size_t wanted);
  bool SkipChunk(SkipState& state, ChunkMasks masks, std::uint64_t chunk_base, std::size_t length);
  bool TakeEndedLine(SkipState& state, std::uint64_t line_feed);
  void TakeUnendedLine(SkipState& state, std::uint64_t text_end);

  int fd_;
  std::size_t block_;  // size of the buffer
  std::unique_ptr<char[]> buffer_;
  std::uint64_t base_ = 0;  // file offset of buffer_[0]
  std::size_t pos_ = 0;     // next byte to read
  std::size_t end_ = 0;     // end of the bytes read
  bool eof_ = false;        // the file has nothing after end_
};

// Makes at least `wanted` bytes available unless the file ends first. The byte before the read
// position is always kept, so a line feed at the start of new data can still see a CR before it.
void DosTextReader::Fill(std::size_t wanted) {
  if (Available() >= wanted || eof_) return;
  // Moves the rest to the front only when little room is left, so that a small file stays whole
  // in the buffer and going back in it reads nothing again.
  const std::size_t keep_from = pos_ > 0 ? pos_ - 1 : 0;
  if (keep_from > 0 && block_ - end_ < std::max(wanted, block_ / 4)) {
    std::memmove(buffer_.get(), buffer_.get() + keep_from, end_ - keep_from);
    base_ += keep_from;
    pos_ -= keep_from;
    end_ -= keep_from;
  }
  while (Available() < wanted && !eof_) {
    const ssize_t got = read(fd_, buffer_.get() + end_, block_ - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      eof_ = true;  // a read error ends the text as the end of the file does
      break;
    }
    end_ += static_cast<std::size_t>(got);
  }
}

void DosTextReader::Seek(std::uint64_t position) {
  if (position >= base_ && position - base_ <= end_) {
    pos_ = static_cast<std::size_t>(position - base_);
    return;
  }
  const off_t where = lseek(fd_, static_cast<off_t>(position), SEEK_SET);
  base_ = position;
  pos_ = end_ = 0;
  eof_ = where < 0;
}

// Copies runs of plain bytes and translates CR LF; stops after a line feed, before a Ctrl-Z, or
// after 79 characters.
std::size_t DosTextReader::ReadPiece(std::span<char, kPieceBuffer> buffer) {
  std::size_t length = 0;
  while (length < kPieceChars) {
    Fill(1);
    if (Available() == 0) break;
    const char* run = buffer_.get() + pos_;
    const std::size_t room = std::min(Available(), kPieceChars - length);
    const std::size_t plain = FindLineSpecial(run, room);
    std::memcpy(buffer.data() + length, run, plain);
    length += plain;
    pos_ += plain;
    if (plain == room) continue;
    const char special = run[plain];
    if (special == kCtrlZ) break;
    if (special == '\n') {
      buffer[length++] = '\n';
      ++pos_;
      break;
    }
    Fill(2);  // a CR: is it the start of CR LF?
    if (Available() >= 2 && buffer_[pos_ + 1] == '\n') {
      buffer[length++] = '\n';
      pos_ += 2;
      break;
    }
    buffer[length++] = '\r';
    ++pos_;
  }
  buffer[length] = '\0';
  return length;
}

// Drops the pieces of the line that ends at `line_feed`; true when the skip is over.
bool DosTextReader::TakeEndedLine(SkipState& state, std::uint64_t line_feed) {
  const std::uint64_t length = line_feed - state.line_start;
  std::uint64_t pieces = 1;
  if (length >= kPieceChars) {
    const std::uint64_t chars = length - (ByteAt(line_feed - 1) == '\r' ? 1 : 0);
    pieces = chars / kPieceChars + 1;
  }
  const auto room = static_cast<std::uint64_t>(state.count - state.done);
  if (pieces > room) {
    state.done = state.count;
    Seek(state.line_start + room * kPieceChars);
    return true;
  }
  state.done += static_cast<std::int64_t>(pieces);
  state.line_start = line_feed + 1;
  if (state.done < state.count) return false;
  Seek(state.line_start);
  return true;
}

// Drops the pieces of the last line, which ends with the text at `text_end`, and ends the skip.
void DosTextReader::TakeUnendedLine(SkipState& state, std::uint64_t text_end) {
  const std::uint64_t chars = text_end - state.line_start;
  const std::uint64_t pieces = (chars + kPieceChars - 1) / kPieceChars;
  const auto room = static_cast<std::uint64_t>(state.count - state.done);
  if (pieces > room) {
    state.done = state.count;
    Seek(state.line_start + room * kPieceChars);
    return;
  }
  state.done += static_cast<std::int64_t>(pieces);
  Seek(text_end);
}

// Counts the pieces of the lines that end in one chunk; true when the skip is over.
bool DosTextReader::SkipChunk(SkipState& state, ChunkMasks masks, std::uint64_t chunk_base,
                              std::size_t length) {
  std::uint64_t feeds = masks.line_feeds;
  const int text_end = masks.ctrl_z != 0 ? std::countr_zero(masks.ctrl_z) : 64;
  if (text_end < 64) feeds &= (std::uint64_t{1} << text_end) - 1;
  if (feeds != 0) {
    if (TakeEndedLine(state, chunk_base + static_cast<unsigned>(std::countr_zero(feeds)))) {
      return true;
    }
    feeds &= feeds - 1;
    const std::int64_t short_lines = std::popcount(feeds);
    const std::int64_t room = state.count - state.done;
    if (short_lines >= room) {
      for (std::int64_t i = 1; i < room; ++i) feeds &= feeds - 1;
      state.done = state.count;
      Seek(chunk_base + static_cast<unsigned>(std::countr_zero(feeds)) + 1);
      return true;
    }
    if (short_lines > 0) {
      state.done += short_lines;
      state.line_start = chunk_base + static_cast<unsigned>(64 - std::countl_zero(feeds));
    }
  }
  if (text_end < 64) {
    TakeUnendedLine(state, chunk_base + static_cast<unsigned>(text_end));
    return true;
  }
  // A line already longer than the pieces still to drop: they end inside it, whatever follows.
  const auto room = static_cast<std::uint64_t>(state.count - state.done);
  const std::uint64_t line_so_far = chunk_base + length - state.line_start;
  if (line_so_far > 0 && (line_so_far - 1) / kPieceChars >= room) {
    state.done = state.count;
    Seek(state.line_start + room * kPieceChars);
    return true;
  }
  return false;
}

std::int64_t DosTextReader::SkipPieces(std::int64_t count) {
  if (count <= 0) return 0;
  SkipState state{count, 0, Tell()};
  while (true) {
    Fill(kChunk);
    const std::uint64_t chunk_base = Tell();
    const std::size_t length = std::min(Available(), kChunk);
    if (length == 0) {
      TakeUnendedLine(state, chunk_base);
      return state.done;
    }
    ChunkMasks masks;
    if (length == kChunk) {
      masks = ScanChunk(buffer_.get() + pos_);
    } else {
      char padded[kChunk] = {};
      std::memcpy(padded, buffer_.get() + pos_, length);
      masks = ScanChunk(padded);
    }
    if (SkipChunk(state, masks, chunk_base, length)) return state.done;
    pos_ += length;
  }
}

}  // namespace

std::unique_ptr<pc::TextReader> OpenTextReader(const std::filesystem::path& path,
                                               std::size_t block_size) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return nullptr;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<DosTextReader>(fd, std::max(block_size, 2 * kChunk));
}

}  // namespace kestovar::board
