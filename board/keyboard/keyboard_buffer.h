#pragma once
// Queues of BIOS key codes with a fixed room, first in first out, as a PC keeps its keys: the
// node's keyboard buffer of 16 keys (the keystroke store and the local keys no hook took write
// there; the poll operation reads there first), and the keys typed ahead behind it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestovar::board {

template <std::size_t Capacity>
class KeyQueue {
 public:
  static constexpr std::size_t kCapacity = Capacity;
  // False (and the key lost) when the queue is full.
  bool Push(std::uint16_t bios_code) {
    if (size_ == kCapacity) return false;
    keys_[(head_ + size_) % kCapacity] = bios_code;
    ++size_;
    return true;
  }
  std::optional<std::uint16_t> Pop() {
    if (size_ == 0) return std::nullopt;
    const std::uint16_t key = keys_[head_];
    head_ = (head_ + 1) % kCapacity;
    --size_;
    return key;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool full() const { return size_ == kCapacity; }
  void clear() { head_ = size_ = 0; }

 private:
  std::array<std::uint16_t, kCapacity> keys_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

using KeyboardBuffer = KeyQueue<16>;

}  // namespace kestovar::board
