/*
 * Computes the value that proves to a browser that its WebSocket opening was understood.
 * WebSocketAccept joins key and GUID, Sha1 pads the text and feeds it to Sha1Block 64 bytes at a
 * time, and Base64 writes the 20-byte digest as 28 characters. IsWebSocketKey checks the key's
 * form and is to be asked first, as WebSocketAccept takes any text.
 */
#include "board/callers/web/web_handshake.h"

#include <algorithm>

namespace kestovar::board {
namespace {

constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::string_view kBase64Digits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// `bits` must be 1 to 31: with 0 the right shift would be by 32, which is undefined.
std::uint32_t RotateLeft(std::uint32_t value, int bits) {
  return (value << bits) | (value >> (32 - bits));
}

void Sha1Block(std::array<std::uint32_t, 5>& state, const std::uint8_t* block) {
  std::array<std::uint32_t, 80> w{};
  for (int i = 0; i < 16; ++i) {
    // SHA-1 reads its words high byte first; building them by shifts gives that on any machine.
    w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
           std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 80; ++i) w[i] = RotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  auto [a, b, c, d, e] = state;
  for (int i = 0; i < 80; ++i) {
    std::uint32_t f = 0;
    std::uint32_t k = 0;
    if (i < 20) {
      f = (b & c) | (~b & d), k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d, k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d, k = 0xCA62C1D6;
    }
    const std::uint32_t next = RotateLeft(a, 5) + f + e + k + w[i];
    e = d, d = c, c = RotateLeft(b, 30), b = a, a = next;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
}

}  // namespace

std::array<std::uint8_t, 20> Sha1(std::string_view bytes) {
  std::array<std::uint32_t, 5> state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string padded(bytes);
  // Padding is a 0x80 byte, zeros up to 56 modulo 64, then the length in bits as 8 bytes. A
  // 24-character key with the 36-character GUID is 60 bytes, so it grows to 120 and then 128: two
  // blocks.
  padded.push_back('\x80');
  while (padded.size() % 64 != 56) padded.push_back('\0');
  const std::uint64_t bits = std::uint64_t{bytes.size()} * 8;
  for (int shift = 56; shift >= 0; shift -= 8) padded.push_back(static_cast<char>(bits >> shift));
  for (std::size_t at = 0; at < padded.size(); at += 64) {
    Sha1Block(state, reinterpret_cast<const std::uint8_t*>(padded.data() + at));
  }
  std::array<std::uint8_t, 20> digest{};
  for (int i = 0; i < 20; ++i) {
    digest[i] = static_cast<std::uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
  }
  return digest;
}

std::string Base64(std::string_view bytes) {
  std::string text;
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t left = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      group = group << 8 | (i < left ? static_cast<std::uint8_t>(bytes[at + i]) : 0u);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      // One leftover byte gives two digits and "==", two give three and "=". The byte 'M' is 0x4D,
      // the group 0x4D0000, the text "TQ==".
      text.push_back(i <= left ? kBase64Digits[(group >> (18 - 6 * i)) & 0x3F] : '=');
    }
  }
  return text;
}

std::string WebSocketAccept(std::string_view key) {
  const auto digest = Sha1(std::string(key) + std::string(kGuid));
  return Base64({reinterpret_cast<const char*>(digest.data()), digest.size()});
}

bool IsWebSocketKey(std::string_view key) {
  // The size is checked first because substr(22) throws on a shorter text.
  return key.size() == 24 && key.substr(22) == "==" &&
         std::all_of(key.begin(), key.begin() + 22,
                     [](char c) { return kBase64Digits.find(c) != std::string_view::npos; });
}

}  // namespace kestovar::board
