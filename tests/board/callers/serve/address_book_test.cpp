#include "board/callers/serve/address_book.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstring>

namespace kestovar::board {
namespace {

using namespace std::chrono_literals;
using Clock = AddressBook::Clock;

sockaddr_storage Address(int family, const char* text, std::uint16_t port) {
  sockaddr_storage storage{};
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    inet_pton(AF_INET, text, &v4.sin_addr);
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    inet_pton(AF_INET6, text, &v6.sin6_addr);
  }
  return storage;
}

TEST(AddressBook, AnAddressIsItsTextAndWhatCountsAsOneMachine) {
  const struct {
    int family;
    const char* address;
    const char* text;
    const char* key;
  } cases[] = {
      {AF_INET, "203.0.113.5", "203.0.113.5:51234", "203.0.113.5"},
      {AF_INET6, "::ffff:203.0.113.5", "203.0.113.5:51234", "203.0.113.5"},
      // Every address of one /64 is one caller's.
      {AF_INET6, "2001:db8:1:2:aaaa::1", "[2001:db8:1:2:aaaa::1]:51234", "2001:db8:1:2::/64"},
      {AF_INET6, "2001:db8:1:2:bbbb::9", "[2001:db8:1:2:bbbb::9]:51234", "2001:db8:1:2::/64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const CallerAddress from = AddressOf(Address(c.family, c.address, 51234));
    EXPECT_EQ(from.text, c.text);
    EXPECT_EQ(from.key, c.key);
  }
}

TEST(AddressBook, WrongTriesOfOneAddressAreSpacedAndTheSpacingGrows) {
  AddressBook book;
  const auto now = Clock::now();
  // Eight tries at one moment from four connections: each waits for the ones before it.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(book.WrongTry("a", 0ms, now), AddressBook::kTrySpacing * (i + 1));
  }
  // Another address is not held up; the least wait is kept.
  EXPECT_EQ(book.WrongTry("b", 2000ms, now), 2000ms);
  // Past kTriesPerDoubling tries, each try costs twice as much.
  AddressBook patient;
  auto at = now;
  for (int i = 0; i < AddressBook::kTriesPerDoubling; ++i, at += 1s) patient.WrongTry("a", 0ms, at);
  EXPECT_EQ(patient.WrongTry("a", 0ms, at), AddressBook::kTrySpacing * 2);
  // A quiet address is forgiven.
  EXPECT_EQ(patient.WrongTry("a", 0ms, at + AddressBook::kForgetTries + 1s),
            AddressBook::kTrySpacing);
}

TEST(AddressBook, RegistrationsAreCountedPerAddressAndInAllForAnHour) {
  AddressBook book;
  const auto now = Clock::now();
  EXPECT_TRUE(book.MayRegister("a", 2, 3, now));
  EXPECT_TRUE(book.MayRegister("a", 2, 3, now));
  EXPECT_FALSE(book.MayRegister("a", 2, 3, now));  // the address's two
  EXPECT_TRUE(book.MayRegister("b", 2, 3, now));
  EXPECT_FALSE(book.MayRegister("c", 2, 3, now));  // three in all
  EXPECT_TRUE(book.MayRegister("a", 2, 3, now + 1h));
}

}  // namespace
}  // namespace kestovar::board
