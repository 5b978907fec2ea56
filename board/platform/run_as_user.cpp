/*
 * Looks up an account, then moves the process onto its ids. FindRunAsUser turns away user id 0 and
 * yields the record that BecomeUser takes; both report failure as text in `error`.
 */
#include "board/platform/run_as_user.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kestovar::board {
namespace {

std::string Failed(std::string_view step, const RunAsUser& user) {
  return std::string(step) + " for " + user.name + " failed: " + std::strerror(errno);
}

}  // namespace

std::optional<RunAsUser> FindRunAsUser(std::string_view name, std::string& error) {
  const std::string wanted(name);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwnam_r returns its error number; 0 with `found` still null means there is no such account.
  const int failure = getpwnam_r(wanted.c_str(), &entry, buffer.data(), buffer.size(), &found);
  if (found == nullptr) {
    error = "no user \"" + wanted + "\" on this system" +
            (failure != 0 ? std::string(": ") + std::strerror(failure) : std::string());
    return std::nullopt;
  }
  if (entry.pw_uid == 0) {
    error = "--user must name an unprivileged user, not one with root's user id";
    return std::nullopt;
  }
  return RunAsUser{wanted, entry.pw_uid, entry.pw_gid};
}

bool BecomeUser(const RunAsUser& user, std::string& error) {
  const gid_t groups[] = {user.gid};
  // The order matters: once setuid has given up root, setgroups and setgid would be refused.
  if (setgroups(1, groups) != 0) {
    error = Failed("setgroups", user);
    return false;
  }
  if (setgid(user.gid) != 0) {
    error = Failed("setgid", user);
    return false;
  }
  if (setuid(user.uid) != 0) {
    error = Failed("setuid", user);
    return false;
  }
  // Room for two lets one extra group show; with more than two, getgroups returns -1, which fails
  // the test as well.
  gid_t held[2];
  const int count = getgroups(2, held);
  const bool only_group = count == 0 || (count == 1 && held[0] == user.gid);
  // The last test tries to take root back, and its success is the failure.
  if (getuid() != user.uid || geteuid() != user.uid || getgid() != user.gid ||
      getegid() != user.gid || !only_group || setuid(0) == 0) {
    error = "the process is still privileged after becoming " + user.name;
    return false;
  }
  return true;
}

}  // namespace kestovar::board
