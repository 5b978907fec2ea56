#pragma once
// kestovar-board backup DEST / restore FROM: the board's state copied out of the system
// directory and back. USERS.DB goes through SQLite's online backup, so a backup taken while
// callers are on line holds the users as one moment had them; the other files of the system
// directory's top level (BOARD.CFG, KESTOVAR.INI, the text screens, the activity log, ...) are
// copied as they are. What the board makes again by itself (KESTOVAR.BCF, VESPRA.ON) and the
// node folders stay out.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace kestovar::board {

// The file a backup folder holds to say what it is.
inline constexpr const char* kBackupMark = "KESTOVAR-BACKUP.TXT";

int RunBackupCommand(const std::vector<std::string>& arguments, std::ostream& out,
                     std::ostream& err, const std::filesystem::path& shipped_system_directory);
int RunRestoreCommand(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err, const std::filesystem::path& shipped_system_directory);

}  // namespace kestovar::board
