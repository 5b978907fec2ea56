#pragma once
// Giving up root: a program started as root to take a privileged port becomes an ordinary user
// before it reads anything a caller could have a say in.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kestovar::board {

struct RunAsUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The account `name` names (from the password database); nothing and a message when there is
// none, or when it is root itself.
std::optional<RunAsUser> FindRunAsUser(std::string_view name, std::string& error);

// Becomes `user` for good: its group alone (no supplementary groups), then its group and user ids,
// each checked, and root cannot be had back. False with a message when any step fails; the
// process must then stop.
bool BecomeUser(const RunAsUser& user, std::string& error);

}  // namespace kestovar::board
