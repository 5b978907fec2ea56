/*
 * Splits a request head into method, path, query, version and headers without consuming input:
 * while the status is kIncomplete, the caller can try again with the earlier bytes and more behind
 * them. ParseRequestHead finds the blank line, checks size and line endings, then gives the first
 * line to ParseRequestLine and the later ones to ParseHeaderLine, which fill one shared
 * HttpRequest. A refused head can leave that request partly filled, so the status has to be looked
 * at first. Lookups depend on names having been stored in lower case.
 */
#include "board/callers/web/http_request.h"

#include <algorithm>
#include <cctype>

namespace kestovar::board {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A control byte (NUL, ESC, CR, LF, DEL...), which no request target may hold.
bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// A line feed with no carriage return before it: a head this board does not read as lines, so
// that no part of it can end a line for one reader and not for another.
bool HasBareLineFeed(std::string_view text) {
  for (auto at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return true;
  }
  return false;
}

bool ParseRequestLine(std::string_view line, HttpRequest& request) {
  const auto first = line.find(' ');
  // With no space at all, `first + 1` wraps to 0 and this search also finds nothing; the check
  // below covers both.
  const auto second = line.find(' ', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos ||
      line.find(' ', second + 1) != std::string_view::npos) {
    return false;
  }
  request.method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  request.version = line.substr(second + 1);
  if (request.method.empty() ||
      !std::all_of(request.method.begin(), request.method.end(), IsTokenChar) || target.empty() ||
      target.front() != '/' || std::any_of(target.begin(), target.end(), IsControl) ||
      (request.version != "HTTP/1.1" && request.version != "HTTP/1.0")) {
    return false;
  }
  // Only the first '?' splits: "/a?b?c" gives path "/a" and query "b?c". Without one, the count is
  // npos and the path takes the whole target.
  const auto question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string_view::npos) request.query = target.substr(question + 1);
  return true;
}

bool ParseHeaderLine(std::string_view line, HttpRequest& request) {
  const auto colon = line.find(':');
  // An empty name must be caught here, since all_of below is true for an empty range.
  if (colon == 0 || colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, colon);
  // A space is no token character, so "Host : x" and a continuation line that begins with a blank
  // are both refused.
  if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return false;
  const std::string_view value = Trimmed(line.substr(colon + 1));
  if (std::any_of(value.begin(), value.end(),
                  [](char c) { return c == '\0' || c == '\r' || c == '\n'; })) {
    return false;
  }
  const std::string lower = Lower(name);
  // One Host only: two would let the name checked and the name served differ.
  if (lower == "host" && request.headers.count(lower) != 0) return false;
  std::string& kept = request.headers[lower];
  // Values "a" and "b" under one name become "a, b"; an empty earlier value leaves no leading
  // comma.
  kept += kept.empty() ? std::string(value) : ", " + std::string(value);
  return true;
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const {
  const auto found = headers.find(Lower(name));
  return found == headers.end() ? std::string() : found->second;
}

bool HttpRequest::HeaderHasToken(std::string_view name, std::string_view token) const {
  const std::string value = Lower(Header(name));
  const std::string wanted = Lower(token);
  std::string_view rest = value;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    // Whole elements are compared: "keep-alive, Upgrade" holds "upgrade", but "upgrades" does not.
    if (Trimmed(rest.substr(0, comma)) == wanted) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

HeadParse ParseRequestHead(std::string_view received) {
  HeadParse parse;
  const auto end = received.find("\r\n\r\n");
  // Without a blank line `end` is npos, so the limit bounds the search and a bare line feed is
  // refused before the head is complete. Body bytes behind the head are not looked at.
  if (HasBareLineFeed(received.substr(0, std::min(end, kRequestHeadLimit)))) {
    parse.status = HeadStatus::kMalformed;
    return parse;
  }
  if (end == std::string_view::npos) {
    parse.status =
        received.size() >= kRequestHeadLimit ? HeadStatus::kTooLarge : HeadStatus::kIncomplete;
    return parse;
  }
  // The four bytes of the blank line count too: an `end` of 8188 just fits, 8189 does not.
  if (end + 4 > kRequestHeadLimit) {
    parse.status = HeadStatus::kTooLarge;
    return parse;
  }
  std::string_view head = received.substr(0, end);
  const auto line_end = head.find("\r\n");
  if (!ParseRequestLine(head.substr(0, line_end), parse.request)) {
    parse.status = HeadStatus::kMalformed;
    return parse;
  }
  std::size_t lines = 0;
  for (head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
       !head.empty();) {
    const auto next = head.find("\r\n");
    // Lines are counted, not map entries, so repeated names use up the limit as well; the 33rd
    // line is refused.
    if (++lines > kRequestHeaderLimit) {
      parse.status = HeadStatus::kTooLarge;
      return parse;
    }
    if (!ParseHeaderLine(head.substr(0, next), parse.request)) {
      parse.status = HeadStatus::kMalformed;
      return parse;
    }
    head = next == std::string_view::npos ? std::string_view() : head.substr(next + 2);
  }
  if (parse.request.version == "HTTP/1.1" && parse.request.headers.count("host") == 0) {
    parse.status = HeadStatus::kMalformed;  // HTTP/1.1 names its host
    return parse;
  }
  parse.status = HeadStatus::kDone;
  parse.length = end + 4;
  return parse;
}

}  // namespace kestovar::board
