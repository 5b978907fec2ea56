#include "board/callers/telnet/caller_charset.h"

#include <algorithm>
#include <cctype>

#include "board/charset/text.h"

namespace kestovar::board {
namespace {

struct TypeRule {
  std::string_view name;
  bool prefix;  // matches every type that starts with the name
};

// Terminal types that take UTF-8; every other type gets the PC bytes.
constexpr TypeRule kUtf8Types[] = {
    {"xterm", true}, {"linux", false},   {"screen", true}, {"tmux", true},
    {"rxvt", true},  {"konsole", false}, {"gnome", false},
};

}  // namespace

bool IsUnicodeTerminalType(std::string_view type) {
  return std::any_of(std::begin(kUtf8Types), std::end(kUtf8Types), [type](const TypeRule& rule) {
    return StartsWithNoCase(type, rule.name) && (rule.prefix || type.size() == rule.name.size());
  });
}

CallerCharset ChooseCallerCharset(const TerminalFacts& facts) {
  if (facts.user_setting) return *facts.user_setting;
  if (facts.probe_found_utf8.value_or(false)) return CallerCharset::kUtf8;
  if (facts.terminal_type && IsUnicodeTerminalType(*facts.terminal_type))
    return CallerCharset::kUtf8;
  return CallerCharset::kPcBytes;
}

}  // namespace kestovar::board
