#pragma once
// UTF-8 encoding and strict decoding (no overlong forms, no surrogates, nothing past U+10FFFF).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestovar::board {

// Appends the UTF-8 form of `code_point`; a surrogate or a value past U+10FFFF becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t code_point);

// True when `bytes` is well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view bytes);

// The code points of well-formed UTF-8 text; nothing when any part of it is malformed.
std::optional<std::u32string> DecodeUtf8(std::string_view bytes);

// One step of decoding, for input that arrives in pieces.
struct Utf8Step {
  enum class Status {
    kOk,          // `code_point` decoded from the first `length` bytes
    kIncomplete,  // the bytes are a valid start of a character that needs more bytes
    kInvalid,     // the first `length` bytes (at least 1) can never start a character
  };
  Status status = Status::kInvalid;
  char32_t code_point = 0;
  std::size_t length = 0;
};

// Decodes the first character of `bytes` (which must not be empty).
Utf8Step DecodeUtf8Step(std::string_view bytes);

}  // namespace kestovar::board
