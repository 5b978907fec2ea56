#pragma once
// The 124 keys of KESTOVAR.INI, in the order the module reads them, with how each is read.
#include <cstddef>
#include <string>
#include <vector>

#include "config/config_keys.h"

namespace kestovar::board {

struct CheckedKey {
  std::string name;  // as the module asks for it ("MenuX_3")
  config_keys::Kind kind = config_keys::Kind::kNumber;
  std::size_t read_size = 0;  // the size handed to HostIniRead, terminator included
  int item = 0;               // the menu item of a per-item key, 0 for the single keys
};

// The 82 single keys, then the six keys of each item from 1 to 7.
std::vector<CheckedKey> CheckedKeys();

}  // namespace kestovar::board
