/*
 * Builds the list of keys from the config_keys tables: each single key with item 0, then, item by
 * item, the per-item keys with the number formatted into the name.
 */
#include "board/check/checked_keys.h"

#include "host/format.h"

namespace kestovar::board {

std::vector<CheckedKey> CheckedKeys() {
  std::vector<CheckedKey> keys;
  for (const config_keys::SingleKey& entry : config_keys::kSingleKeys) {
    keys.push_back({std::string(entry.name), entry.kind, entry.read_size, 0});
  }
  for (int item = config_keys::kFirstItem; item <= config_keys::kLastItem; ++item) {
    for (const config_keys::ItemKey& entry : config_keys::kItemKeys) {
      keys.push_back({Format(entry.format, item), entry.kind, entry.read_size, item});
    }
  }
  return keys;
}

}  // namespace kestovar::board
