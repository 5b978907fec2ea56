// The text reader against a plain model of DOS text read in fgets(80) pieces: the text ends at
// the first Ctrl-Z, CR LF is one line break (a lone CR stays a character), and a piece is at
// most 79 characters, up to and including the next line break. Any difference aborts.
//
// Input: byte 0 picks the reader's buffer size, bytes 1-2 a number of pieces to skip, byte 3 a
// piece to seek back to (and skip on from); the rest is the file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "board/platform/piece_count.h"
#include "board/platform/text_reader.h"
#include "fuzz/temp_file.h"

namespace {

using kestovar::board::PieceTally;
using kestovar::board::TallyPath;

struct ModelPiece {
  std::string text;
  std::uint64_t end;  // the file offset just after the piece
};

// The pieces of the file, read by the rule above one character at a time.
std::vector<ModelPiece> ModelPieces(std::string_view file) {
  const std::size_t text_end = std::min(file.find('\x1a'), file.size());
  std::vector<ModelPiece> pieces;
  std::size_t at = 0;
  while (at < text_end) {
    std::string piece;
    while (piece.size() < 79 && at < text_end) {
      if (file[at] == '\r' && at + 1 < text_end && file[at + 1] == '\n') {
        piece += '\n';
        at += 2;
        break;
      }
      piece += file[at++];
      if (piece.back() == '\n') break;
    }
    pieces.push_back({piece, at});
  }
  return pieces;
}

std::string ReadOne(kestovar::pc::TextReader& reader) {
  std::array<char, kestovar::pc::TextReader::kPieceBuffer> buffer;
  buffer.fill('\x7f');
  const std::size_t length = reader.ReadPiece(buffer);
  if (length >= buffer.size() || buffer[length] != '\0') __builtin_trap();
  return std::string(buffer.data(), length);
}

// What SkipPieces does over the whole file in memory, on one instruction-set path: the pieces
// dropped and the offset where reading goes on.
PieceTally TallyInMemory(std::string_view file, std::int64_t count, TallyPath path) {
  std::string padded(1 + file.size() + kestovar::board::kTallyChunk, '\0');
  std::memcpy(padded.data() + 1, file.data(), file.size());
  const char* bytes = padded.data() + 1;  // bytes[-1] is readable
  PieceTally tally{count, 0, 0};
  std::size_t at = 0;
  while (!tally.over) {
    const std::size_t left = file.size() - at;
    if (left == 0) {
      kestovar::board::TallyTextEnd(at, tally);
    } else if (left >= kestovar::board::kTallyChunk) {
      at += kestovar::board::TallyChunks(bytes + at, left, at, tally, path);
    } else if (!kestovar::board::TallyShortChunk(bytes + at, left, at, tally)) {
      at += left;
    }
  }
  return tally;
}

void CheckTally(std::string_view file, std::int64_t count, const std::vector<ModelPiece>& model) {
  const auto total = static_cast<std::int64_t>(model.size());
  for (const TallyPath path : {TallyPath::kPortable, TallyPath::kSse2, TallyPath::kAvx2}) {
    if (!kestovar::board::TallyPathAvailable(path)) continue;
    const PieceTally tally = TallyInMemory(file, count, path);
    if (tally.done != std::min(count, total)) __builtin_trap();
    if (count < total && tally.resume != model[static_cast<std::size_t>(count) - 1].end) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t block = data[0] < 0x80 ? 256 + data[0] * 8 : kestovar::board::kTextReadBlock;
  const std::int64_t skip = 1 + (data[1] | data[2] << 8);
  const std::string_view file(reinterpret_cast<const char*>(data + 4), size - 4);
  const std::vector<ModelPiece> model = ModelPieces(file);
  const auto total = static_cast<std::int64_t>(model.size());
  CheckTally(file, skip, model);

  const kestovar::fuzz::TempFile on_disk(file);
  const auto reader = kestovar::board::OpenTextReader(on_disk.path(), block);
  if (!reader) __builtin_trap();
  std::vector<std::uint64_t> starts;
  for (const ModelPiece& piece : model) {
    starts.push_back(reader->Tell());
    if (ReadOne(*reader) != piece.text) __builtin_trap();
  }
  if (!ReadOne(*reader).empty()) __builtin_trap();

  reader->Rewind();
  if (reader->SkipPieces(skip) != std::min(skip, total)) __builtin_trap();
  const std::string after_skip = ReadOne(*reader);
  if (after_skip != (skip < total ? model[static_cast<std::size_t>(skip)].text : "")) {
    __builtin_trap();
  }
  if (!starts.empty()) {
    const std::size_t back = data[3] % starts.size();
    reader->Seek(starts[back]);
    if (ReadOne(*reader) != model[back].text) __builtin_trap();
    // A skip from there, which may start inside a long line, as the viewer's going back does.
    const auto from = static_cast<std::int64_t>(back) + 1;
    if (reader->SkipPieces(skip) != std::min(skip, total - from)) __builtin_trap();
    const std::string after = ReadOne(*reader);
    if (after != (from + skip < total ? model[static_cast<std::size_t>(from + skip)].text : "")) {
      __builtin_trap();
    }
  }
  return 0;
}
