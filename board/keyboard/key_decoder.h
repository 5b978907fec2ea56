#pragma once
// Decodes the bytes a terminal sends for key presses into 16-bit BIOS key codes (scan code high,
// character low): characters with the scan code of their key, Alt with a key (ESC and the key),
// cursor, editing and function keys in the forms terminals send them, and UTF-8 characters
// turned into CP437 where they map.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace kestovar::board {

class KeyDecoder {
 public:
  // Adds bytes read from the terminal.
  void Feed(std::string_view bytes);
  // The next whole key, if there is one. Bytes that may still grow into a longer sequence are
  // held until more come or Flush is called; sequences that mean no key are dropped.
  std::optional<std::uint16_t> Next();
  // True when bytes are held waiting for the rest of a sequence (an escape sequence, or a UTF-8
  // character not yet complete): the caller waits the escape wait for more, then calls Flush.
  bool PendingEscape() const;
  // Takes the held bytes as they are: a lone ESC becomes the Escape key (011Bh), ESC and a key
  // Alt with that key, an unfinished sequence Escape followed by its other bytes as keys.
  void Flush();

  // A sequence held longer than this is no sequence of ours: it is dropped to its final byte.
  static constexpr std::size_t kMaxSequence = 32;

 private:
  enum class Outcome { kKey, kDropped, kWait, kTooLong };
  struct Step {
    Outcome outcome;
    std::size_t length;  // bytes taken from the front of buffer_
    std::uint16_t key;
  };

  Step Decode(bool final) const;
  Step DecodeEscape(bool final) const;
  Step DecodeUtf8(bool final) const;
  std::optional<std::uint16_t> Take(bool final);
  bool SkipLongSequence();

  // The bytes not decoded yet: buffer_ from start_ on.
  std::string_view Held() const { return std::string_view(buffer_).substr(start_); }

  std::string buffer_;
  std::size_t start_ = 0;
  std::deque<std::uint16_t> ready_;  // keys decoded by Flush
  bool skipping_ = false;            // dropping the rest of a sequence that grew too long
};

// The BIOS key code of a CP437 character typed on its own: its key's scan code and the
// character; 0 scan code for characters no key of a US keyboard types.
std::uint16_t BiosKeyForCharacter(std::uint8_t character);

// The BIOS key code of Alt with the key that types `character`, if there is one.
std::optional<std::uint16_t> BiosAltKey(std::uint8_t character);

}  // namespace kestovar::board
