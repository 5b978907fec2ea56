#pragma once
// What the server remembers of the addresses callers come from, across their connections: the
// spacing of their wrong login tries (a back-off that grows with the tries) and the new users
// registered from each in the last hour. Its memory is bounded: the oldest addresses are
// forgotten first.
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace kestovar::board {

// Where a connection comes from.
struct CallerAddress {
  std::string text;  // "203.0.113.5:51234", "[2001:db8::1]:51234"
  std::string key;   // what counts as one address: IPv4's address, IPv6's /64
};

CallerAddress AddressOf(const sockaddr_storage& address);

class AddressBook {
 public:
  using Clock = std::chrono::steady_clock;
  // The spacing of an address's wrong tries at first, and how many tries double it (up to
  // kMaxDoublings times).
  static constexpr std::chrono::milliseconds kTrySpacing{500};
  static constexpr int kTriesPerDoubling = 20;
  static constexpr int kMaxDoublings = 6;
  // An address without a wrong try for this long starts again from nothing.
  static constexpr std::chrono::minutes kForgetTries{15};
  static constexpr std::size_t kMaxAddresses = 10000;

  // Records a wrong try from `key` at `now`; how long the caller is to wait before the next
  // prompt: at least `least`, and as long as the address's tries before it need.
  std::chrono::milliseconds WrongTry(const std::string& key, std::chrono::milliseconds least,
                                     Clock::time_point now);
  // Whether `key` may register a new user at `now`: fewer than `per_address` from it and fewer
  // than `in_all` from everyone in the last hour. Counted when it may.
  bool MayRegister(const std::string& key, int per_address, int in_all, Clock::time_point now);

 private:
  struct Tries {
    Clock::time_point next_free{};  // when the address's next try may be had
    Clock::time_point last{};
    int count = 0;
  };
  void Bound();

  std::map<std::string, Tries> tries_;
  std::map<std::string, std::deque<Clock::time_point>> registrations_;
  std::deque<Clock::time_point> all_registrations_;
};

}  // namespace kestovar::board
