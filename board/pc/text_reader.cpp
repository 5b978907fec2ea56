#include "board/pc/text_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "board/pc/piece_count.h"
#include "board/pc/posix_file.h"
#include "board/pc/text_scan.h"

namespace kestovar::board {
namespace {

static_assert(kPieceChars == pc::TextReader::kPieceBuffer - 1);

// The read buffer, aligned to a page: the kernel copies file data much faster to an aligned
// destination.
struct FreeBuffer {
  void operator()(char* bytes) const { std::free(bytes); }
};
constexpr std::size_t kPage = 4096;

class DosTextReader : public pc::TextReader {
 public:
  DosTextReader(int fd, std::size_t block)
      : fd_(fd),
        block_(block),
        align_(std::min(kPage, std::bit_floor(block / 4))),
        storage_(static_cast<char*>(
            std::aligned_alloc(kPage, kPage + (block + kPage - 1) / kPage * kPage))),
        data_(storage_ ? storage_.get() + kPage : nullptr) {
    if (storage_) data_[-1] = '\0';
  }
  ~DosTextReader() override { close(fd_); }
  DosTextReader(const DosTextReader&) = delete;
  DosTextReader& operator=(const DosTextReader&) = delete;

  bool ok() const { return storage_ != nullptr; }
  std::size_t ReadPiece(std::span<char, kPieceBuffer> buffer) override;
  std::int64_t SkipPieces(std::int64_t count) override;
  void Rewind() override { Seek(0); }
  std::uint64_t Tell() override { return base_ + pos_; }
  void Seek(std::uint64_t position) override;

 private:
  std::size_t Available() const { return end_ - pos_; }
  void Fill(std::size_t wanted);
  void Compact();
  void ReadUntil(std::size_t wanted_end);

  // Invariant: base_ is a multiple of align_, so that a byte's place in the buffer and in the
  // file agree modulo align_ and reads keep source and destination aligned.
  int fd_;
  std::size_t block_;  // size of the buffer
  std::size_t align_;
  // One page before the buffer, so that the byte before it may always be read (the chunk scan
  // looks at the byte before a line feed).
  std::unique_ptr<char, FreeBuffer> storage_;
  char* data_;              // the buffer, inside storage_
  std::uint64_t base_ = 0;  // file offset of data_[0]
  std::size_t begin_ = 0;   // first byte read that is still in the buffer
  std::size_t pos_ = 0;     // next byte to read
  std::size_t end_ = 0;     // end of the bytes read
  bool eof_ = false;        // the file has nothing after end_
};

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
    const ssize_t got = read(fd_, data_ + end_, block_ - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      eof_ = true;  // a read error ends the text as the end of the file does
      break;
    }
    end_ += static_cast<std::size_t>(got);
  }
}

// Within the bytes in the buffer only the position moves; else reading starts again at the
// aligned offset below the position.
void DosTextReader::Seek(std::uint64_t position) {
  if (position >= base_ + begin_ && position - base_ <= end_) {
    pos_ = static_cast<std::size_t>(position - base_);
    return;
  }
  const std::uint64_t aligned = position - position % align_;
  begin_ = pos_ = end_ = 0;
  base_ = aligned;
  eof_ = lseek(fd_, static_cast<off_t>(aligned), SEEK_SET) < 0;
  const auto ahead = static_cast<std::size_t>(position - aligned);
  ReadUntil(ahead + 1);
  pos_ = std::min(ahead, end_);
}

// Copies runs of plain bytes and translates CR LF; stops after a line feed, before a Ctrl-Z, or
// after 79 characters.
std::size_t DosTextReader::ReadPiece(std::span<char, kPieceBuffer> buffer) {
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

// Tallies whole chunks straight in the buffer and the last few bytes of the file in a padded
// copy, then goes on reading where the tally ended.
std::int64_t DosTextReader::SkipPieces(std::int64_t count) {
  if (count <= 0) return 0;
  PieceTally tally{count, 0, Tell()};
  while (!tally.over) {
    Fill(kTallyChunk);
    const std::size_t available = Available();
    if (available == 0) {
      TallyTextEnd(Tell(), tally);
    } else if (available >= kTallyChunk) {
      pos_ += TallyChunks(data_ + pos_, available, Tell(), tally);
    } else {
      char padded[kTallyChunk + 1] = {};
      padded[0] = pos_ > 0 ? data_[pos_ - 1] : '\0';
      std::memcpy(padded + 1, data_ + pos_, available);
      if (!TallyShortChunk(padded + 1, available, Tell(), tally)) pos_ += available;
    }
  }
  Seek(tally.resume);
  return tally.done;
}

}  // namespace

std::unique_ptr<pc::TextReader> OpenTextReader(const std::filesystem::path& path,
                                               std::size_t block_size) {
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return nullptr;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  auto reader = std::make_unique<DosTextReader>(fd, std::max(block_size, 4 * kTallyChunk));
  if (!reader->ok()) return nullptr;
  return reader;
}

}  // namespace kestovar::board
