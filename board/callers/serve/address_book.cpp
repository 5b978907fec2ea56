/*
 * Turns a socket address into the text shown for it and a key that groups connections, then keeps
 * two records by such keys. Wrong tries push a key's next free moment further ahead, and
 * registrations are counted over a sliding hour, per key and in total. The caller passes in the
 * time, and both paths end by trimming the maps to their size limit.
 */
#include "board/callers/serve/address_book.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace kestovar::board {
namespace {

constexpr std::chrono::hours kRegistrationWindow{1};

// Times are appended as they come, so the oldest is in front and the loop can stop at the first
// one still inside the window.
void Expire(std::deque<AddressBook::Clock::time_point>& times, AddressBook::Clock::time_point now) {
  while (!times.empty() && now - times.front() >= kRegistrationWindow) times.pop_front();
}

}  // namespace

CallerAddress AddressOf(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    // An IPv4 caller on an IPv6 socket gets the same key as on an IPv4 one.
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      in_addr v4{};
      std::memcpy(&v4, v6.sin6_addr.s6_addr + 12, sizeof v4);
      inet_ntop(AF_INET, &v4, text, sizeof text);
      return {std::string(text) + ":" + std::to_string(ntohs(v6.sin6_port)), text};
    }
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    // One machine on IPv6 commonly has a whole /64 to choose its address from.
    in6_addr prefix = v6.sin6_addr;
    // Clearing the low 64 bits gives 2001:db8::1 and 2001:db8::2 the same key, 2001:db8::/64.
    std::memset(prefix.s6_addr + 8, 0, 8);
    char key[INET6_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET6, &prefix, key, sizeof key);
    return {"[" + std::string(text) + "]:" + std::to_string(ntohs(v6.sin6_port)),
            std::string(key) + "/64"};
  }
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return {std::string(text) + ":" + std::to_string(ntohs(v4.sin_port)), text};
  }
  return {"an unknown address", "?"};
}

std::chrono::milliseconds AddressBook::WrongTry(const std::string& key,
                                                std::chrono::milliseconds least,
                                                Clock::time_point now) {
  Tries& tries = tries_[key];
  if (now - tries.last >= kForgetTries) tries = Tries{};
  tries.last = now;
  // The count excludes this try: tries 1 to 20 add 500 ms each, the 21st adds 1 s, and six
  // doublings cap it at 32 s.
  const int doublings = std::min(tries.count / kTriesPerDoubling, kMaxDoublings);
  ++tries.count;
  // Waits add up across connections: three first tries at one instant wait 500, 1000 and 1500 ms,
  // unless `least` is longer.
  tries.next_free = std::max(tries.next_free, now) + kTrySpacing * (1 << doublings);
  Bound();
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(tries.next_free - now);
  return std::max(least, wait);
}

bool AddressBook::MayRegister(const std::string& key, int per_address, int in_all,
                              Clock::time_point now) {
  auto& from_address = registrations_[key];
  Expire(from_address, now);
  Expire(all_registrations_, now);
  const bool may = static_cast<int>(from_address.size()) < per_address &&
                   static_cast<int>(all_registrations_.size()) < in_all;
  // A refused request leaves no time behind, so asking again does not prolong the refusal.
  if (may) {
    from_address.push_back(now);
    all_registrations_.push_back(now);
  }
  // Bound() calls back() on each deque, so an empty one must not stay in the map.
  if (from_address.empty()) registrations_.erase(key);
  Bound();
  return may;
}

void AddressBook::Bound() {
  while (tries_.size() > kMaxAddresses) {
    const auto oldest = std::min_element(
        tries_.begin(), tries_.end(),
        [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    tries_.erase(oldest);
  }
  while (registrations_.size() > kMaxAddresses) {
    const auto oldest = std::min_element(
        registrations_.begin(), registrations_.end(),
        [](const auto& a, const auto& b) { return a.second.back() < b.second.back(); });
    registrations_.erase(oldest);
  }
}

}  // namespace kestovar::board
