/*
 * Hands out exclusive holds on nodes, on a user's calls and on the serving of a system directory,
 * each as an flock on a small file in the nodes folder. The public functions choose the file name
 * and decide what a taken lock means; LockFor does the checking, opening and locking for them. A
 * hold lasts as long as the descriptor handed back stays open, so the caller has to keep it. The
 * files stay behind after a release: the lock counts, not the file's existence, and the text
 * inside serves messages alone.
 */
#include "board/system/node_numbers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "board/charset/quoted.h"
#include "board/system/system_directory.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

// kTaken leaves `error` untouched, so the caller words that case itself; kFailed comes with its
// message already set.
enum class Lock { kHeld, kTaken, kFailed };

fs::path LockFile(const fs::path& system_directory, std::string_view name) {
  return system_directory / kNodeFoldersDirectory / (std::string(name) + ".lock");
}

// What the holder wrote in the lock file, "PID words": the words and the process.
std::pair<std::string, std::string> HolderWords(const fs::path& file) {
  OwnedFd fd(open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  char text[200] = {};
  const ssize_t got = fd.get() < 0 ? -1 : read(fd.get(), text, sizeof text - 1);
  std::string said(text, got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\0')) said.pop_back();
  const auto blank = said.find(' ');
  // The taker locks first and writes afterwards, so a new file can be locked and still empty; that
  // case, like a file that cannot be read, gets the general words and no process.
  if (said.empty() || blank == std::string::npos) return {"another process", ""};
  return {QuotedForTerminal(said.substr(blank + 1)), QuotedForTerminal(said.substr(0, blank))};
}

std::string HolderOf(const fs::path& file) {
  const auto [words, process] = HolderWords(file);
  return process.empty() ? words : words + " (process " + process + ")";
}

// Takes the lock of `file` for this process and says who holds it in it.
Lock LockFor(const fs::path& file, std::string_view holder, OwnedFd& held, std::string& error) {
  std::error_code failure;
  // The mode is set only on a folder made just now. A failure to make it is not reported here; the
  // open below then fails and gives the reason.
  if (fs::create_directory(file.parent_path(), failure)) chmod(file.parent_path().c_str(), 0700);
  // A lock file made by another user (root at the console of the board's own folder) would keep
  // the board's user from the node for good: the folder's owner alone takes nodes.
  struct stat folder {};
  if (stat(file.parent_path().c_str(), &folder) == 0 && folder.st_uid != geteuid()) {
    error = QuotedForTerminal(file.parent_path().string()) + " belongs to user " +
            std::to_string(folder.st_uid) + ", not to this one (" + std::to_string(geteuid()) +
            "): run the board as its owner";
    return Lock::kFailed;
  }
  // Opened without O_TRUNC, because at this point another process may hold the lock and its words
  // must survive. O_CLOEXEC keeps a program started by exec from inheriting the hold.
  OwnedFd fd(open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    error = "cannot open " + QuotedForTerminal(file.string()) + ": " + std::strerror(errno);
    return Lock::kFailed;
  }
  // LOCK_NB makes a held lock return at once with EWOULDBLOCK instead of waiting for the holder to
  // finish.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Lock::kTaken;
    error = "cannot lock " + QuotedForTerminal(file.string()) + ": " + std::strerror(errno);
    return Lock::kFailed;
  }
  const std::string text = std::to_string(getpid()) + " " + std::string(holder) + "\n";
  // Emptied before the write, so that a shorter text leaves no tail of the previous holder's
  // longer one.
  if (ftruncate(fd.get(), 0) != 0 || pwrite(fd.get(), text.data(), text.size(), 0) < 0) {
    // The hold stands; only the words for the one refused are missing.
  }
  held = std::move(fd);
  return Lock::kHeld;
}

}  // namespace

std::optional<NodeHold> NodeHold::Take(const fs::path& system_directory, int node,
                                       std::string_view holder, std::string& error) {
  const fs::path file = LockFile(system_directory, std::to_string(node));
  OwnedFd held;
  switch (LockFor(file, holder, held, error)) {
    case Lock::kHeld:
      return NodeHold(node, std::move(held));
    case Lock::kTaken:
      error = "node " + std::to_string(node) + " is taken: " + HolderOf(file) + " holds it";
      return std::nullopt;
    case Lock::kFailed:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<NodeHold> NodeHold::TakeFree(const fs::path& system_directory, int nodes,
                                           std::string_view holder, std::string& error) {
  // With three nodes and locks on 1 and 2, the third round returns node 3. Only a taken lock moves
  // the search on; a failure ends it with LockFor's message.
  for (int node = 1; node <= nodes; ++node) {
    OwnedFd held;
    const auto file = LockFile(system_directory, std::to_string(node));
    switch (LockFor(file, holder, held, error)) {
      case Lock::kHeld:
        return NodeHold(node, std::move(held));
      case Lock::kTaken:
        continue;
      case Lock::kFailed:
        return std::nullopt;
    }
  }
  error = "every node is taken (BOARD.CFG has " + std::to_string(nodes) + " node(s))";
  return std::nullopt;
}

// The user "Al" with two calls allowed tries user-616c.1.lock, then user-616c.2.lock, and keeps
// the first one free. Hex also keeps a slash or dot in the name out of the file name.
std::optional<OwnedFd> HoldUserCall(const fs::path& system_directory, std::string_view user,
                                    int calls, int node, std::string& error) {
  // The name in any case is one user: its lower-case bytes in hex name the files.
  std::string key = "user-";
  for (const char c : user) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x",
                  static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c))));
    key += hex;
  }
  std::string holders;
  for (int call = 1; call <= calls; ++call) {
    const fs::path file = LockFile(system_directory, key + "." + std::to_string(call));
    OwnedFd held;
    switch (LockFor(file, "node " + std::to_string(node), held, error)) {
      case Lock::kHeld:
        return held;
      case Lock::kTaken:
        // The words are the "node N" that the holding call passed to LockFor, so the list tells
        // where the user is already on.
        holders += (holders.empty() ? "" : ", ") + HolderWords(file).first;
        continue;
      case Lock::kFailed:
        return std::nullopt;
    }
  }
  error = holders;
  return std::nullopt;
}

std::optional<OwnedFd> HoldServerLock(const fs::path& system_directory, std::string& error) {
  const fs::path file = LockFile(system_directory, "serve");
  OwnedFd held;
  switch (LockFor(file, "kestovar-board serve", held, error)) {
    case Lock::kHeld:
      return held;
    case Lock::kTaken:
      error = "the system directory " + QuotedForTerminal(system_directory.string()) +
              " is served already: " + HolderOf(file) + " serves it";
      return std::nullopt;
    case Lock::kFailed:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kestovar::board
