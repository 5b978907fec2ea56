#pragma once
#include <cstdint>

namespace kestovar {

// Which idle routine ReadKey calls before each poll; kNone until one is selected.
inline constexpr int kNoIdleRoutine = -1;

// Module-wide key input state: the idle routine and the cursor key captured by CursorKeyHook.
struct KeyInputState {
  int IdleRoutine = kNoIdleRoutine;  // 0 to 4
  std::uint8_t CursorKeyPending = 0;
  std::uint16_t CursorKeySaved = 0;
};

}  // namespace kestovar
