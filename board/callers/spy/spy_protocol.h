#pragma once
// What a spy and a node say to each other over the node's socket (SOCK_SEQPACKET: each message
// is one record).
//
// The spy's first record is its header, one text line:
//     KESTOVAR-SPY 1 80x25 utf-8\n
// the protocol's name and version, the terminal's columns and rows, and its character set
// (utf-8 or cp437). The node answers with one record, "OK\n" or "NO " and a line saying why,
// then sends the screen as terminal bytes, a record at a time. Each later record of the spy
// starts with its kind: 'K' and the bytes typed, or 'W' and a new size, "COLUMNSxROWS".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "board/node/screen_channel.h"

namespace kestovar::board {

inline constexpr std::string_view kSpyProtocol = "KESTOVAR-SPY";
inline constexpr int kSpyVersion = 1;
// The longest header a node takes, and the largest size a terminal may say it has.
inline constexpr std::size_t kSpyHeaderLimit = 64;
inline constexpr int kSpyLargestSide = 1000;
// The largest record either side sends.
inline constexpr std::size_t kSpyRecordLimit = 4096;
inline constexpr char kSpyKeys = 'K';
inline constexpr char kSpyWindow = 'W';
inline constexpr std::string_view kSpyAccepted = "OK\n";
inline constexpr std::string_view kSpyRefused = "NO ";

struct SpyTerminal {
  int columns = 80;
  int rows = 25;
  ScreenChannel::Charset charset = ScreenChannel::Charset::kUtf8;
};

// The header line for `terminal`.
std::string SpyHeaderLine(const SpyTerminal& terminal);
// The terminal a header describes; nullopt and why in `error` for anything else.
std::optional<SpyTerminal> ParseSpyHeader(std::string_view line, std::string& error);
// "COLUMNSxROWS", each 1 to kSpyLargestSide.
std::string SpySizeText(int columns, int rows);
std::optional<std::pair<int, int>> ParseSpySize(std::string_view text);

}  // namespace kestovar::board
