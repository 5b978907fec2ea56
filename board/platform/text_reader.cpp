#include "board/platform/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "board/platform/piece_count.h"
#include "board/platform/posix_file.h"
#include "board/platform/text_reader_ahead.h"
#include "board/platform/text_reader_dos.h"
#include "board/platform/text_scan.h"

namespace kestovar::board {
namespace {

static_assert(kPieceChars == pc::TextReader::kPieceBuffer - 1);

// The read buffer is aligned to a page: the kernel copies file data much faster to an aligned
// destination.
constexpr std::size_t kPage = 4096;

}  // namespace

void DosTextReader::FreeBuffer::operator()(char* bytes) const {
  std::free(bytes);
}

DosTextReader::DosTextReader(int fd, Fd ownership, std::size_t block, CountAheadSettings ahead)
    : fd_(fd),
      ownership_(ownership),
      block_(block),
      align_(std::min(kPage, std::bit_floor(block / 4))),
      storage_(static_cast<char*>(
          std::aligned_alloc(kPage, kPage + (block + kPage - 1) / kPage * kPage))),
      data_(storage_ ? storage_.get() + kPage : nullptr),
      ahead_settings_(ahead) {
  if (storage_) data_[-1] = '\0';
}

DosTextReader::~DosTextReader() {
  ahead_.reset();  // its helpers read fd_
  if (ownership_ == Fd::kOwned) close(fd_);
}

// Makes at least `wanted` bytes available unless the file ends first. The byte before the read
// position is always kept, so a line feed at the start of new data can still see a CR before it.
// The rest moves to the front only when little room is left, so that a small file stays whole in
// the buffer and going back in it reads nothing again.
void DosTextReader::Fill(std::size_t wanted) {
  if (Available() >= wanted || eof_) return;
  if (block_ - end_ < std::max(wanted, block_ / 4)) Compact();
  ReadUntil(pos_ + wanted);
}

// Moves the unread bytes and the one before them to the front, keeping the alignment invariant.
void DosTextReader::Compact() {
  const std::size_t keep_from = pos_ > 0 ? pos_ - 1 : 0;
  const std::uint64_t first = base_ + keep_from;
  const std::uint64_t new_base = first - first % align_;
  const auto place = static_cast<std::size_t>(first - new_base);
  std::memmove(data_ + place, data_ + keep_from, end_ - keep_from);
  begin_ = place;
  pos_ = pos_ - keep_from + place;
  end_ = end_ - keep_from + place;
  base_ = new_base;
}

void DosTextReader::ReadUntil(std::size_t wanted_end) {
  while (end_ < wanted_end && end_ < block_ && !eof_) {
    const std::uint64_t at = base_ + end_;
    const std::size_t room = static_cast<std::size_t>(
        std::min<std::uint64_t>(block_ - end_, limit_ - std::min(limit_, at)));
    if (room == 0) {
      eof_ = true;  // the limit is the end of the text
      break;
    }
    const ssize_t got = pread(fd_, data_ + end_, room, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      eof_ = true;  // a read error ends the text as the end of the file does
      break;
    }
    end_ += static_cast<std::size_t>(got);
  }
}

void DosTextReader::Seek(std::uint64_t position) {
  ahead_.reset();
  SeekHere(position);
}

// Within the bytes in the buffer only the position moves; else reading starts again at the
// aligned offset below the position.
void DosTextReader::SeekHere(std::uint64_t position) {
  if (position >= base_ + begin_ && position - base_ <= end_) {
    pos_ = static_cast<std::size_t>(position - base_);
    return;
  }
  const std::uint64_t aligned = position - position % align_;
  begin_ = pos_ = end_ = 0;
  base_ = aligned;
  eof_ = false;
  const auto ahead = static_cast<std::size_t>(position - aligned);
  ReadUntil(ahead + 1);
  pos_ = std::min(ahead, end_);
}

// Copies runs of plain bytes and translates CR LF; stops after a line feed, before a Ctrl-Z, or
// after 79 characters.
std::size_t DosTextReader::ReadPiece(std::span<char, kPieceBuffer> buffer) {
  if (ahead_) [[unlikely]] {
    StopCountingAhead();
  }
  std::size_t length = 0;
  while (length < kPieceChars) {
    Fill(1);
    if (Available() == 0) break;
    const char* run = data_ + pos_;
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
    if (Available() >= 2 && data_[pos_ + 1] == '\n') {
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

std::uint64_t DosTextReader::Tell() {
  return ahead_ ? ahead_->Position() : Here();
}

void DosTextReader::set_limit(std::uint64_t limit) {
  limit_ = limit;
  ahead_.reset();
  base_ = 0;
  begin_ = pos_ = end_ = 0;
  eof_ = false;
}

// A long rest of a regular file is counted ahead; the skips that follow take its counts.
std::int64_t DosTextReader::SkipPieces(std::int64_t count) {
  if (count <= 0) return 0;
  if (!ahead_) {
    const std::uint64_t size = FileSize();
    if (size > Here() && size - Here() >= ahead_settings_.from) {
      ahead_ = std::make_unique<TextCountAhead>(fd_, Here(), size, ahead_settings_);
      if (!ahead_->ok()) ahead_.reset();  // no memory for its buffers: count here
    }
  }
  if (ahead_) return ahead_->Skip(count);
  return SkipHere(count);
}

// The size the file has now; 0 when it cannot be told (the reads then tell where it ends).
std::uint64_t DosTextReader::FileSize() const {
  struct stat info;
  return fstat(fd_, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

void DosTextReader::StopCountingAhead() {
  const std::uint64_t position = ahead_->Position();
  ahead_.reset();
  SeekHere(position);
}

// Tallies whole chunks straight in the buffer and the last few bytes of the file in a padded
// copy, then goes on reading where the tally ended.
std::int64_t DosTextReader::SkipHere(std::int64_t count) {
  if (count <= 0) return 0;
  PieceTally tally{count, 0, Here()};
  while (!tally.over) {
    Fill(kTallyChunk);
    const std::size_t available = Available();
    if (available == 0) {
      TallyTextEnd(Here(), tally);
    } else if (available >= kTallyChunk) {
      pos_ += TallyChunks(data_ + pos_, available, Here(), tally);
    } else {
      char padded[kTallyChunk + 1] = {};
      padded[0] = pos_ > 0 ? data_[pos_ - 1] : '\0';
      std::memcpy(padded + 1, data_ + pos_, available);
      if (!TallyShortChunk(padded + 1, available, Here(), tally)) pos_ += available;
    }
  }
  SeekHere(tally.resume);
  return tally.done;
}

std::unique_ptr<pc::TextReader> OpenTextReader(const std::filesystem::path& path,
                                               std::size_t block_size, CountAheadSettings ahead) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return nullptr;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto reader = std::make_unique<DosTextReader>(fd, DosTextReader::Fd::kOwned,
                                                std::max(block_size, 4 * kTallyChunk), ahead);
  if (!reader->ok()) return nullptr;
  return reader;
}

}  // namespace kestovar::board
