/*
 * Checks that password hashes are salted, match only their own password, and that malformed stored
 * values are answered with no match.
 */
#include "board/auth/password_hash.h"

#include <gtest/gtest.h>

namespace kestovar::board {
namespace {

TEST(PasswordHash, AHashIsSaltedSlowAndMatchesOnlyItsPassword) {
  const auto first = HashPassword("correct horse");
  const auto second = HashPassword("correct horse");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->rfind("$y$", 0), 0u) << *first;
  EXPECT_NE(*first, *second) << "each hash has a salt of its own";
  EXPECT_EQ(first->find("correct horse"), std::string::npos);
  EXPECT_TRUE(PasswordMatches("correct horse", *first));
  EXPECT_TRUE(PasswordMatches("correct horse", *second));
  EXPECT_FALSE(PasswordMatches("correct horsE", *first));
  EXPECT_FALSE(PasswordMatches("", *first));
}

TEST(PasswordHash, MalformedOrForeignHashesMatchNothing) {
  // The last two have the right prefix but no salt or digest after it.
  for (const char* stored : {"", "secret", "*", "$1$abc$def", "$y$", "$y$j9T$"}) {
    EXPECT_FALSE(PasswordMatches("secret", stored)) << stored;
    EXPECT_FALSE(PasswordMatches("", stored)) << stored;
  }
}

TEST(PasswordHash, APasswordWithANulByteIsRefused) {
  // The explicit length 5 keeps the bytes after the NUL; without it the string would be just "ab".
  EXPECT_FALSE(HashPassword(std::string("ab\0cd", 5)));
}

}  // namespace
}  // namespace kestovar::board
