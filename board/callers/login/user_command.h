#pragma once
// kestovar-board user: the sysop keeps the board's users in USERS.DB.
//   user add NAME [--level N] [--password-stdin]
//   user list
//   user set NAME [--level N] [--password] [--password-stdin] [--charset utf-8|cp437|auto]
//                 [--add-key FILE] [--del-key FILE|FINGERPRINT]
//   user del NAME
// each with [--sysdir DIR] and --help. A password is read from the terminal without echo
// (twice), or with --password-stdin one line of standard input; never from the command line.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "board/system/user_store.h"

namespace kestovar::board {

struct UserCommandLine {
  std::string action;  // add, list, set or del
  std::string name;
  std::optional<std::string> system_directory;
  std::optional<std::int16_t> level;
  bool password = false;        // set: a new password
  bool password_stdin = false;  // the password from standard input
  std::optional<UserCharset> charset;
  std::optional<std::string> add_key;  // set: a public key file for SSH logins
  std::optional<std::string> del_key;  // set: a key file, or a key's fingerprint
  bool help = false;
};

// nullopt and a message on a bad command line (`arguments` follow the word "user").
std::optional<UserCommandLine> ParseUserCommandLine(const std::vector<std::string>& arguments,
                                                    std::string& error);

// The --help text of kestovar-board user.
std::string UserUsageText();

// Where the command reads and writes, and the shipped system directory it may make the
// default one from.
struct UserCommandIo {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  std::filesystem::path shipped_system_directory;
};

// Runs kestovar-board user with `arguments`; the exit code (0 done, 1 failed, 2 bad command line).
int RunUserCommand(const std::vector<std::string>& arguments, const UserCommandIo& io);

}  // namespace kestovar::board
