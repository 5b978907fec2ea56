#pragma once
// The head of one HTTP/1.1 request, as the web way in reads it: bounded in size and in the number
// of header lines, so that a caller cannot make the board hold more than a few kilobytes.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestovar::board {

struct HttpRequest {
  std::string method;
  std::string path;   // the target up to any '?'
  std::string query;  // after the '?', if any
  std::string version;
  // Header names in lower case; a repeated header's values joined by ", ".
  std::map<std::string, std::string> headers;

  // The header's value, "" when absent.
  std::string Header(std::string_view name) const;
  // True when a comma-separated header holds `token` (case-insensitive), as Connection: Upgrade.
  bool HeaderHasToken(std::string_view name, std::string_view token) const;
};

inline constexpr std::size_t kRequestHeadLimit = 8192;
inline constexpr std::size_t kRequestHeaderLimit = 32;

enum class HeadStatus { kIncomplete, kDone, kTooLarge, kMalformed };

struct HeadParse {
  HeadStatus status = HeadStatus::kIncomplete;
  HttpRequest request;
  std::size_t length = 0;  // bytes of `received` the head took, when done
};

// Looks for a whole request head at the start of `received`.
HeadParse ParseRequestHead(std::string_view received);

}  // namespace kestovar::board
