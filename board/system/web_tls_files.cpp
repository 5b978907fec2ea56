/*
 * Checks the certificate and key settings in two independent steps and reports each finding with
 * its setting's line and name. One step compares only which of the two paths are empty; the other
 * asks the file system about both files. The key gets one test more than the certificate, on its
 * permission bits. File contents are never opened here.
 */
#include "board/system/web_tls_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "board/charset/quoted.h"

namespace kestovar::board {
namespace {

std::string Octal(mode_t mode) {
  char text[8];
  // The mask drops the file type bits: 0100644 becomes "0644", which with its terminator fits the
  // buffer.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::optional<std::string> FileProblem(const std::filesystem::path& file, bool key) {
  struct stat status {};
  // stat follows symbolic links, so type and mode are those of the target.
  if (stat(file.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return QuotedForTerminal(file.string()) + ": no such file";
    return std::nullopt;  // not this user's to look at
  }
  if (!S_ISREG(status.st_mode)) return QuotedForTerminal(file.string()) + ": not a file";
  if (key) {
    auto problem = KeyFileRightsProblem(status.st_mode, file);
    if (!problem.empty()) return problem;
  }
  return std::nullopt;
}

}  // namespace

std::optional<SettingProblem> WebTlsHalfGiven(const WebTlsFiles& files) {
  // Equal emptiness means both or neither are given; past this line exactly one is missing.
  if (files.certificate.empty() == files.key.empty()) return std::nullopt;
  if (files.key.empty()) {
    return SettingProblem{files.certificate_line, "WebCertificate",
                          "WebKey is needed too (both, for HTTPS, or neither, for plain HTTP)"};
  }
  return SettingProblem{
      files.key_line, "WebKey",
      "WebCertificate is needed too (both, for HTTPS, or neither, for plain HTTP)"};
}

std::string KeyFileRightsProblem(mode_t mode, const std::filesystem::path& file) {
  // Group bits don't count: 0640 passes, while 0644 leaves 4 and is reported.
  if ((mode & S_IRWXO) == 0) return {};
  const std::string quoted = QuotedForTerminal(file.string());
  return quoted + " may be read or written by others (mode " + Octal(mode) +
         "): a private key is the board's secret; chmod o-rwx " + quoted + " (or chmod 600)";
}

std::vector<SettingProblem> CheckWebTlsFiles(const WebTlsFiles& files) {
  std::vector<SettingProblem> problems;
  if (!files.on()) return problems;
  if (auto problem = FileProblem(files.certificate, false)) {
    problems.push_back({files.certificate_line, "WebCertificate", std::move(*problem)});
  }
  // Looked at even when the certificate has a problem, so one run can report both.
  if (auto problem = FileProblem(files.key, true)) {
    problems.push_back({files.key_line, "WebKey", std::move(*problem)});
  }
  return problems;
}

}  // namespace kestovar::board
