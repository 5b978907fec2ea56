#pragma once
// Single keys: remote ANSI cursor sequences decoded, local cursor keys captured by the hook, idle
// time released while waiting; and the keystroke store.
#include <cstdint>

#include "module/module.h"

namespace kestovar {

namespace key {
inline constexpr std::uint16_t kEscape = 0x1B;
inline constexpr std::uint16_t kEnter = 0x0D;
inline constexpr std::uint16_t kTab = 0x09;
inline constexpr std::uint16_t kUp = 0x4800;
inline constexpr std::uint16_t kDown = 0x5000;
inline constexpr std::uint16_t kLeft = 0x4B00;
inline constexpr std::uint16_t kRight = 0x4D00;
inline constexpr std::uint16_t kHome = 0x4700;
inline constexpr std::uint16_t kEnd = 0x4F00;
inline constexpr std::uint16_t kIns = 0x5200;
inline constexpr std::uint16_t kDel = 0x5300;
inline constexpr std::uint16_t kAltJ = 0x2400;
inline constexpr std::uint16_t kAltX = 0x2D00;
}  // namespace key

inline constexpr int kEscapeWaitPolls = 1000;

// Waits for one key and returns its 16-bit code.
std::uint16_t ReadKey(Module& module);
// Local-keyboard hook: captures the cursor and editing keys for ReadKey.
std::uint16_t CursorKeyHook(Module& module, std::uint16_t key);
// Chooses the idle routine by number (0 to 4); a larger value keeps the current one.
void SelectIdleRoutine(Module& module, std::uint8_t value);
// Puts a character into the keyboard buffer; 1 when stored, 0 when the buffer was full.
int StuffKey(Host& host, std::uint8_t character);

}  // namespace kestovar
