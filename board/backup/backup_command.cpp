/*
 * Copies the regular files of the system directory's top level into a new folder, and back. Both
 * commands go through RunCommand, which parses the words, finds the system directory and calls
 * BackUp or Restore; a failure comes back as a text in `error` and an exit code. Both list files
 * with TopLevelFiles, so one filter decides what is saved and what is brought back. BackUp puts
 * kBackupMark into its folder, and Restore takes no folder without it.
 */
#include "board/backup/backup_command.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "board/charset/quoted.h"
#include "board/charset/text.h"
#include "board/online/node_table.h"
#include "board/system/activity_log.h"
#include "board/system/arguments.h"
#include "board/system/board_settings.h"
#include "board/system/system_directory.h"
#include "board/system/user_store.h"
#include "module/module.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

// Made again by the board, or live: never copied.
constexpr std::string_view kLeftOut[] = {"KESTOVAR.BCF", "VESPRA.ON", "USERS.DB-journal",
                                         "USERS.DB-wal", "USERS.DB-shm"};

// What the command line said. `folder` is empty only when `help` is set, so `help` has to be dealt
// with before the folder is read.
struct Line {
  std::optional<std::string> folder;  // DEST or FROM
  std::optional<std::string> system_directory;
  bool help = false;
};

std::optional<Line> ParseLine(const std::vector<std::string>& arguments, std::string& error) {
  Line line;
  ArgumentReader reader(arguments);
  while (reader.Next()) {
    const std::string& argument = reader.argument();
    if (reader.IsOption() && argument == "--help") {
      line.help = true;
    } else if (reader.IsOption() && argument == "--sysdir") {
      if (!(line.system_directory = reader.Value(error))) return std::nullopt;
    } else if (reader.IsOption() || line.folder) {
      // One folder only: in "backup A B", A is taken and B ends up here, as does an option not
      // known above.
      error = "no option or word \"" + QuotedForTerminal(argument) + "\"";
      return std::nullopt;
    } else {
      line.folder = argument;
    }
  }
  if (!line.folder && !line.help) error = "needs a folder";
  if (!line.folder && !line.help) return std::nullopt;
  return line;
}

// Used for both directions. The mark is left out so that a restore does not put it into the system
// directory, and ".partial" names so that a copy cut short is not taken for one of the board's
// files. The names in kLeftOut match in any case.
bool LeftOut(const fs::path& file) {
  const std::string name = file.filename().string();
  // Hidden files are the package's records (what it shipped), not the board's.
  return name == kBackupMark || name.starts_with('.') || name.ends_with(".partial") ||
         std::any_of(std::begin(kLeftOut), std::end(kLeftOut),
                     [&](std::string_view left) { return EqualsNoCase(name, left); });
}

std::string Shown(const fs::path& path) {
  return QuotedForTerminal(path.string());
}

// Copies the database `from` into `to` page by page with SQLite's online backup: writers on
// other connections wait at most a moment, and a copy spoilt by one starts again.
bool BackUpDatabase(const fs::path& from, const fs::path& to, std::string& error) {
  sqlite3* source = nullptr;
  sqlite3* target = nullptr;
  bool done = false;
  // The target is opened, and so created, only once the source has opened. A failed open can still
  // leave a handle, so both are closed below in any case; closing a null one does nothing.
  if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_open_v2(to.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
          SQLITE_OK) {
    sqlite3_busy_timeout(source, 5000);
    if (sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main")) {
      int step = SQLITE_OK;
      // Each round copies up to 64 pages, and a round lost to a lock counts like one that copied.
      // One call thus copies at most 500 x 64 = 32000 pages; if the end is not reached by then,
      // `step` is not SQLITE_DONE and the backup fails.
      for (int tries = 0; tries < 500; ++tries) {
        step = sqlite3_backup_step(backup, 64);
        if (step == SQLITE_DONE) break;
        if (step == SQLITE_BUSY || step == SQLITE_LOCKED) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else if (step != SQLITE_OK) {
          break;
        }
      }
      // The finish releases the backup and so stands first, where it runs whatever `step` is. It
      // can return SQLITE_OK for a copy that never reached the last page, which is why SQLITE_DONE
      // is asked for too.
      done = sqlite3_backup_finish(backup) == SQLITE_OK && step == SQLITE_DONE;
    }
  }
  if (!done) {
    error = "cannot back up " + Shown(from) + ": " +
            (target != nullptr ? sqlite3_errmsg(target) : "out of memory");
  }
  sqlite3_close(source);
  sqlite3_close(target);
  return done;
}

// Copies `from` to `to` through a new file beside it, so that `to` is never half written.
bool CopyIn(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code failure;
  // In the same folder the new file is on the same file system, so the rename can replace `to` in
  // one step. BOARD.CFG, for example, is first written as BOARD.CFG.partial; one left by an
  // interrupted run is overwritten.
  const fs::path partial = to.string() + ".partial";
  fs::copy_file(from, partial, fs::copy_options::overwrite_existing, failure);
  if (!failure) fs::rename(partial, to, failure);
  if (failure) {
    fs::remove(partial, failure);
    error = "cannot copy " + Shown(from) + " to " + Shown(to) + ": " + failure.message();
    return false;
  }
  return true;
}

// Folders are not regular files and stay out. A directory is read in no set order, so sorting
// makes the order of copying the same each time.
std::vector<fs::path> TopLevelFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code failure;
  for (const auto& entry : fs::directory_iterator(folder, failure)) {
    if (entry.is_regular_file(failure) && !LeftOut(entry.path())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The backup is made in DEST.partial and takes DEST's name once complete.
int BackUp(const fs::path& directory, const fs::path& destination, std::ostream& out,
           std::string& error) {
  std::error_code failure;
  if (fs::exists(destination, failure)) {
    error = Shown(destination) + " exists already; a backup goes to a new folder";
    return kExitError;
  }
  // Leftovers of an interrupted run go first: create_directories returns true only when it makes
  // the folder, so one still there would count as a failure.
  const fs::path partial = destination.string() + ".partial";
  fs::remove_all(partial, failure);
  if (!fs::create_directories(partial, failure)) {
    error = "cannot make " + Shown(partial) + ": " + failure.message();
    return kExitError;
  }
  // The copy holds the users' password hashes: for the owner's eyes only, whatever the umask.
  fs::permissions(partial, fs::perms::owner_all, failure);
  bool copied = true;
  int count = 0;
  for (const fs::path& file : TopLevelFiles(directory)) {
    const fs::path to = partial / file.filename();
    // A plain copy of a database in use could mix pages from before and after a write, so this one
    // file goes through SQLite.
    copied = EqualsNoCase(file.filename().string(), kUserDatabaseFile)
                 ? BackUpDatabase(file, to, error)
                 : CopyIn(file, to, error);
    if (!copied) break;
    ++count;
  }
  if (copied) {
    // Written after the last copy, so a folder with the mark has had its files copied. The stream
    // is a temporary and closes at the end of this statement, before the rename.
    std::ofstream(partial / kBackupMark)
        << "A backup of the board in " << directory.string() << ", " << LogTimestamp()
        << ", by kestovar-board " << kVersion << ".\nkestovar-board restore FOLDER brings it "
        << "back.\n";
    fs::rename(partial, destination, failure);
    if (failure) error = "cannot name the backup " + Shown(destination) + ": " + failure.message();
  }
  // The unfinished folder is removed whole; `error` already holds the reason.
  if (!copied || failure) {
    fs::remove_all(partial, failure);
    return kExitError;
  }
  out << "Backed up " << count << " file(s) of " << Shown(directory) << " to " << Shown(destination)
      << '\n';
  return kExitOrdinary;
}

int Restore(const fs::path& directory, const fs::path& source, std::ostream& out,
            std::string& error) {
  std::error_code failure;
  if (!fs::is_regular_file(source / kBackupMark, failure)) {
    error = Shown(source) + " is not a backup of a board (it has no " + kBackupMark + ")";
    return kExitError;
  }
  // A call on line would go on writing the USERS.DB that the restore replaces.
  const auto settings = LoadBoardSettings(directory, error);
  // Settings that cannot be loaded do not stop a restore, which may be what brings them back; the
  // check then covers 250 nodes.
  const int nodes = settings ? settings->nodes : 250;
  for (const NodeRow& row : ReadNodeTable(directory, nodes)) {
    if (row.on_line) {
      error = "node " + std::to_string(row.number) +
              " is on line; stop the board (systemctl stop kestovar-board) and restore again";
      return kExitError;
    }
  }
  int count = 0;
  // Files are replaced one at a time in name order, up to the first failure; those the backup
  // lacks stay as they are. USERS.DB is a plain file copy here, hence the check above.
  for (const fs::path& file : TopLevelFiles(source)) {
    if (!CopyIn(file, directory / file.filename(), error)) return kExitError;
    ++count;
  }
  out << "Restored " << count << " file(s) of " << Shown(source) << " to " << Shown(directory)
      << '\n';
  return kExitOrdinary;
}

constexpr const char* kBackupUsage =
    "Usage: kestovar-board backup DEST [--sysdir DIR]\n"
    "Copies the board's state into the new folder DEST: USERS.DB through SQLite's online\n"
    "backup (callers may be on line), and the other files of the system directory's top\n"
    "level as they are (BOARD.CFG, KESTOVAR.INI, the text screens, ACTIVITY.LOG, ...).\n"
    "The folders (files/, pex/, nodes/) are left to the sysop's own copies.\n";
constexpr const char* kRestoreUsage =
    "Usage: kestovar-board restore FROM [--sysdir DIR]\n"
    "Copies the files of the backup FROM back into the system directory, each one whole,\n"
    "replacing those there. Refused while a node is on line: stop the board first.\n";

int RunCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
               const fs::path& shipped, bool restore) {
  const std::string program = restore ? "kestovar-board restore: " : "kestovar-board backup: ";
  std::string error;
  const auto line = ParseLine(arguments, error);
  if (!line) {
    err << program << error << " (see --help)\n";
    return kExitUsage;
  }
  // Answered before the system directory is looked for, so help does not depend on one.
  if (line->help) {
    out << (restore ? kRestoreUsage : kBackupUsage);
    return kExitOrdinary;
  }
  std::string made;
  const auto directory =
      ResolveSystemDirectory(line->system_directory, false, shipped, made, error);
  std::error_code failure;
  const fs::path folder = fs::absolute(*line->folder, failure).lexically_normal();
  const int code = !directory ? kExitError
                   : restore  ? Restore(*directory, folder, out, error)
                              : BackUp(*directory, folder, out, error);
  if (code != kExitOrdinary) err << program << error << '\n';
  return code;
}

}  // namespace

int RunBackupCommand(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err, const fs::path& shipped_system_directory) {
  return RunCommand(arguments, out, err, shipped_system_directory, false);
}

int RunRestoreCommand(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err, const fs::path& shipped_system_directory) {
  return RunCommand(arguments, out, err, shipped_system_directory, true);
}

}  // namespace kestovar::board
