#pragma once
// The node activity file VESPRA.ON shared by all nodes, and the OS/2 session title.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "module/module.h"

namespace kestovar {

// VESPRA.ON holds one record per node in node order, without a header: the activity text, at
// most 30 characters, then zero bytes to the end of the record.
inline constexpr const char* kNodeActivityFile = "VESPRA.ON";
inline constexpr std::size_t kNodeActivityRecordSize = 31;
inline constexpr std::size_t kNodeActivityTextLimit = 30;

// Writes the node's 31-byte record; 1 when written, 0 when it failed.
int SetNodeActivity(Module& module, std::string_view text);
int IsOs2(Host& host);
void SetSessionTitle(Host& host, std::string_view text);

// The activity text of node `node` (from 1) in the bytes of the file: empty when the file holds
// no whole record for the node, or when the record is damaged (no zero byte ends its text).
std::string NodeActivityText(std::span<const std::uint8_t> file, int node);

}  // namespace kestovar
