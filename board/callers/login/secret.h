#pragma once
// A password in the clear, held no longer than it is needed and wiped from memory when it goes.
#include <string.h>

#include <string>
#include <utility>

namespace kestovar::board {

// Overwrites the whole buffer of `text` (a password) and empties it.
inline void Wipe(std::string& text) {
  explicit_bzero(text.data(), text.capacity());
  text.clear();
}

class Secret {
 public:
  Secret() = default;
  // Takes the text over and wipes what the moved-from string may still hold.
  explicit Secret(std::string&& text) : text_(std::move(text)) { Wipe(text); }
  Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { Wipe(other.text_); }
  ~Secret() { Wipe(text_); }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret& operator=(Secret&& other) noexcept {
    if (this != &other) {
      Wipe(text_);
      text_ = std::move(other.text_);
      Wipe(other.text_);
    }
    return *this;
  }

  const std::string& text() const { return text_; }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

}  // namespace kestovar::board
