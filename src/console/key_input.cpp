// Single keys with remote cursor sequences decoded and local cursor keys captured; idle release
// while waiting; the keystroke store.
#include "console/key_input.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace kestovar {

namespace {

using pc::IdleCall;

// The interrupts of one idle routine, called in this order.
struct IdleRoutineCalls {
  std::array<IdleCall, 3> calls;
  std::size_t count;
};

// Idle routines by the number SelectIdleRoutine takes.
constexpr std::array<IdleRoutineCalls, 5> kIdleRoutines{{
    {{IdleCall::kInt28}, 1},
    {{IdleCall::kInt2F_1680}, 1},
    {{IdleCall::kInt38_0703}, 1},
    {{IdleCall::kIntF4}, 1},
    {{IdleCall::kInt15_101A, IdleCall::kInt15_1000, IdleCall::kInt15_1025}, 3},
}};

// The final character of an "Escape [" sequence and the extended key it stands for.
struct BracketKey {
  char final_character;
  std::uint16_t code;
};

constexpr std::array<BracketKey, 8> kBracketKeys{{
    {'A', key::kUp},
    {'B', key::kDown},
    {'C', key::kRight},
    {'D', key::kLeft},
    {'H', key::kHome},
    {'K', key::kEnd},
    {'R', key::kIns},
    {'S', key::kDel},
}};

// The keys CursorKeyHook takes from the local keyboard.
constexpr std::array<std::uint16_t, 8> kCapturedKeys{
    key::kHome, key::kUp, key::kLeft, key::kRight, key::kEnd, key::kDown, key::kIns, key::kDel,
};

enum class SequenceState { kPlain, kEscape, kBracket };

// A polled character as a key code: the byte widened as a signed 8-bit value.
std::uint16_t Widen(std::uint8_t character) {
  return static_cast<std::uint16_t>(static_cast<std::int8_t>(character));
}

// Calls the selected idle routine; none is called while no routine has been selected.
void CallIdleRoutine(Module& module) {
  const int routine = module.keys.IdleRoutine;
  if (routine < 0 || routine >= static_cast<int>(kIdleRoutines.size())) return;
  const IdleRoutineCalls& entry = kIdleRoutines[static_cast<std::size_t>(routine)];
  for (std::size_t n = 0; n < entry.count; ++n) module.host.IdleInterrupt(entry.calls[n]);
}

// Polls without idle calls until a character comes or `budget` empty polls are spent; 0 when
// none came.
std::uint16_t AwaitAfterEscape(Host& host, int& budget) {
  while (budget > 0) {
    const std::uint16_t character = Widen(host.HostPollKey());
    if (character != 0) return character;
    --budget;
  }
  return 0;
}

// The key an "Escape [" sequence ending in `character` gives.
std::uint16_t BracketResult(std::uint16_t character) {
  for (const BracketKey& entry : kBracketKeys) {
    if (character == static_cast<std::uint16_t>(entry.final_character)) return entry.code;
  }
  return character;
}

}  // namespace

// Waits for a key: a captured local key at an empty poll, or a remote character with the ANSI
// cursor sequences "Escape [ x" decoded.
std::uint16_t ReadKey(Module& module) {
  Host& host = module.host;
  KeyInputState& keys = module.keys;
  SequenceState state = SequenceState::kPlain;
  std::uint16_t key = 0;
  int escape_budget = kEscapeWaitPolls;
  for (;;) {
    while (key == 0) {
      CallIdleRoutine(module);
      key = Widen(host.HostPollKey());
      if (key == 0 && keys.CursorKeyPending != 0) {
        keys.CursorKeyPending = 0;
        return keys.CursorKeySaved;
      }
    }
    if (state == SequenceState::kPlain) {
      if (key != key::kEscape) return key;
      key = AwaitAfterEscape(host, escape_budget);
      if (key == 0) return key::kEscape;
      state = SequenceState::kEscape;
    }
    if (state == SequenceState::kEscape) {
      if (key != '[') return key;
      state = SequenceState::kBracket;
      key = 0;
      continue;
    }
    return BracketResult(key);
  }
}

// Takes the cursor and editing keys, keeping the last one for the next ReadKey.
std::uint16_t CursorKeyHook(Module& module, std::uint16_t key) {
  if (std::find(kCapturedKeys.begin(), kCapturedKeys.end(), key) == kCapturedKeys.end()) return 0;
  module.keys.CursorKeyPending = 1;
  module.keys.CursorKeySaved = key;
  return 1;
}

void SelectIdleRoutine(Module& module, std::uint8_t value) {
  if (value < kIdleRoutines.size()) module.keys.IdleRoutine = value;
}

int StuffKey(Host& host, std::uint8_t character) {
  return host.StoreKeystroke(character) ? 1 : 0;
}

}  // namespace kestovar
