#pragma once
// The numbered menu functions of this board, as HostMenuFunction runs them on a local node.
//
//   5   show a text screen: the data line's first word NAME names NAME.ANS, else NAME.ASC, in the
//       system directory (matched case-insensitively). A SAUCE record and anything after a
//       Ctrl-Z are never shown. A missing or unreadable screen shows nothing and is logged.
//   7   run a program in this terminal and restore the screen afterwards. Options: *C runs the
//       sysop's shell ($SHELL, else /bin/sh); *N, *Q, *X and *! are accepted and change nothing.
//       Words that are not options name a program and its arguments, run without a shell.
//   32  download, on a local node: copies the named files into the node's download folder
//       (DownloadDirectory of BOARD.CFG, one folder per node) with a progress bar, and counts
//       their kilobytes as downloaded. Files are named by /F=PATH (up to the next " /", so blanks
//       may be part of it) or as plain words; with none, the sysop is asked for them. Other
//       options (/A /I /N /Q /T) change nothing here.
//   33  upload, on a local node: the data line without its options is the target directory
//       (blanks and all); the sysop is asked for local paths, one per line (an empty line ends),
//       each copied into that directory, and for a one-line description of each, kept in the
//       directory's FILES.BBS, unless /D is given.
//       The copies of 32 and 33 never replace, empty or remove a file (see board/pc/file_copy.h):
//       a file already in place is not copied again, a copy whose name is taken gets NAME-1.EXT.
//   60  run a module: the first word names it. KESTOVAR is this module, run in an instance of
//       its own with the other words as its arguments; any other name is a program in the
//       system directory's pex folder (matched case-insensitively), run with the other words
//       as its arguments and never through a shell.
//   The programs of 7 and 60 run in a process group of their own, which a signal that stops the
//   session reaches too (see child_program.h).
//   Every other number says on the screen that this board has no such function, and is logged.
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestovar::board {

class Node;

// Runs menu function `number`; 1 when it did its work, 0 when it could not.
int RunMenuFunction(Node& node, int number, std::string_view data);

// The file that menu function 5 shows for the screen `name`: NAME.ANS, else NAME.ASC, in the
// system directory, each matched exactly first and then case-insensitively.
std::optional<std::filesystem::path> FindTextScreen(const std::filesystem::path& system_directory,
                                                    std::string_view name);

}  // namespace kestovar::board
