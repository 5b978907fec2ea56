#pragma once
// The DOS text reader behind OpenTextReader, shared with the helpers that count a long rest of a
// file ahead of it (text_reader_ahead.h).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "board/platform/text_reader.h"

namespace kestovar::board {

class TextCountAhead;

class DosTextReader : public pc::TextReader {
 public:
  // Whether the reader closes its file at its end. Readers share one open file (they read with
  // pread, which leaves the file offset alone); the first one owns it.
  enum class Fd { kOwned, kShared };

  // Reads `fd` through a buffer of `block` bytes.
  DosTextReader(int fd, Fd ownership, std::size_t block, CountAheadSettings ahead = {});
  ~DosTextReader() override;
  DosTextReader(const DosTextReader&) = delete;
  DosTextReader& operator=(const DosTextReader&) = delete;

  bool ok() const { return storage_ != nullptr; }
  std::size_t ReadPiece(std::span<char, kPieceBuffer> buffer) override;
  std::int64_t SkipPieces(std::int64_t count) override;
  void Rewind() override { Seek(0); }
  std::uint64_t Tell() override;
  void Seek(std::uint64_t position) override;

  // For the helpers: the text ends at `limit` as at the end of the file (from the next Seek on).
  void set_limit(std::uint64_t limit);
  // SkipPieces on this thread only, never counting ahead.
  std::int64_t SkipHere(std::int64_t count);

 private:
  struct FreeBuffer {
    void operator()(char* bytes) const;
  };

  std::size_t Available() const { return end_ - pos_; }
  std::uint64_t Here() const { return base_ + pos_; }
  void Fill(std::size_t wanted);
  void Compact();
  void ReadUntil(std::size_t wanted_end);
  void SeekHere(std::uint64_t position);
  std::uint64_t FileSize() const;
  // Leaves counting ahead, with the reader placed where the skips counted so far lead.
  void StopCountingAhead();

  // Invariant: base_ is a multiple of align_, so that a byte's place in the buffer and in the
  // file agree modulo align_ and reads keep source and destination aligned.
  int fd_;
  Fd ownership_;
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
  std::uint64_t limit_ = std::numeric_limits<std::uint64_t>::max();
  CountAheadSettings ahead_settings_;
  std::unique_ptr<TextCountAhead> ahead_;  // while a long skip is counted on helpers
};

}  // namespace kestovar::board
