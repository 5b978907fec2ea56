#include "board/callers/ssh/hostkey_command.h"

#include <optional>
#include <ostream>

#include "board/callers/ssh/ssh_host_key.h"
#include "board/charset/quoted.h"
#include "board/system/arguments.h"
#include "board/system/system_directory.h"

namespace kestovar::board {

namespace {

constexpr const char* kProgram = "kestovar-board hostkey: ";
constexpr const char* kUsage =
    "Usage: kestovar-board hostkey [--sysdir DIR]\n"
    "Prints the fingerprint of the board's SSH host key (SSHHOST.KEY in the system directory,\n"
    "made when it is not there yet), as a caller's client shows it on the first call:\n"
    "  SHA256:... (ED25519)\n";

}  // namespace

int RunHostKeyCommand(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err, const std::filesystem::path& shipped_system_directory) {
  std::optional<std::string> given;
  std::string error;
  ArgumentReader reader(arguments);
  while (reader.Next()) {
    const std::string& argument = reader.argument();
    if (argument == "--help") {
      out << kUsage;
      return kExitOrdinary;
    }
    if (argument == "--sysdir") {
      if (!(given = reader.Value(error))) {
        err << kProgram << error << '\n';
        return kExitUsage;
      }
      continue;
    }
    err << kProgram << "no option or word \"" << QuotedForTerminal(argument)
        << "\" (see hostkey --help)\n";
    return kExitUsage;
  }
  std::string made;
  const auto directory =
      ResolveSystemDirectory(given, false, shipped_system_directory, made, error);
  if (!made.empty()) err << kProgram << made << '\n';
  const auto key = directory ? EnsureSshHostKey(*directory, error) : std::nullopt;
  const auto fingerprint = key ? SshHostKeyFingerprint(*key, error) : std::nullopt;
  if (!fingerprint) {
    err << kProgram << error << '\n';
    return kExitError;
  }
  out << *fingerprint << " (ED25519)\n";
  return kExitOrdinary;
}

}  // namespace kestovar::board
