#pragma once
// Names of the module's configuration keys as the checks use them, taken from the module's own
// key table when compiled: a name the table does not hold (a key renamed or dropped there) does
// not compile.
#include <string>
#include <string_view>

#include "config/config_keys.h"

namespace kestovar::board {

// One of the module's single keys.
class ModuleKey {
 public:
  // Not a constant expression, so not compiled, for a name that is no single key of the module.
  consteval ModuleKey(const char* name) : name_(name) {  // NOLINT(google-explicit-constructor)
    bool known = false;
    for (const auto& key : config_keys::kSingleKeys) known = known || key.name == name_;
    if (!known) throw "not a single key of the module's table";
  }
  constexpr std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

// One of the module's per-item keys, by its format ("MenuX_%i").
class ModuleItemKey {
 public:
  consteval ModuleItemKey(const char* format) : format_(format) {  // NOLINT
    bool known = false;
    for (const auto& key : config_keys::kItemKeys) {
      known = known || std::string_view(key.format) == format_;
    }
    if (!known) throw "not a per-item key of the module's table";
  }
  // The key's name for menu item `item`.
  std::string For(int item) const {
    std::string name(format_);
    return name.replace(name.find("%i"), 2, std::to_string(item));
  }

 private:
  std::string_view format_;
};

}  // namespace kestovar::board
