#pragma once
// The board's own settings, read from BOARD.CFG in the system directory: the board's name, the
// number of nodes, the upload and download directories, the daily limits of each security level,
// the drive table, the terminal's character set and whether new callers may register. From them the
// host records that the module reads (HostConfig, HostLimits) are built.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/platform/linux_file_system.h"
#include "board/system/listen_address.h"
#include "board/system/web_host.h"

namespace kestovar::board {

inline constexpr const char* kBoardSettingsFile = "BOARD.CFG";

// What a security level may do per day.
struct LevelLimits {
  std::int16_t level = 0;
  std::int16_t daily_minutes = 0;
  std::int16_t daily_kilobytes = 0;
};

// A way in and the address it listens on: "Listen = telnet 0.0.0.0:23".
struct ListenSetting {
  std::string way;  // "telnet", "ssh" or "web"
  ListenAddress address;
};

// A file area: a folder of files callers choose from by number, with their FILES.BBS lines.
struct FileArea {
  std::string name;              // PC character set
  std::filesystem::path folder;  // absolute; inside a caller folder
  std::string description;       // PC character set
  std::int16_t level = 0;        // the lowest security level that sees the area
  int line = 0;                  // its line in BOARD.CFG (0: made for a CallerFolder)
};

// The web way in's certificate chain and private key, PEM files (WebCertificate, WebKey): with
// both, the web way in speaks HTTPS only; with neither, plain HTTP.
struct WebTlsFiles {
  std::filesystem::path certificate;  // absolute; empty when not given
  std::filesystem::path key;
  int certificate_line = 0;  // their lines in BOARD.CFG (0: not given)
  int key_line = 0;
  bool on() const { return !certificate.empty() && !key.empty(); }
};

struct BoardSettings {
  std::string board_name = "Kestovar Board";  // PC character set
  std::int16_t nodes = 1;
  std::string upload_directory = "C:\\UPLOAD\\";  // as the module sees it: a DOS or Linux path
  std::string download_directory = "download";    // Linux; relative to the system directory
  std::int16_t sysop_level = 100;                 // the level of the local sysop user
  std::int16_t new_user_level = 10;               // the level a new user (--user) starts with
  std::vector<LevelLimits> levels;
  DriveTable drives = DriveTable::Default();
  bool cp437_terminal = false;  // the terminal takes PC bytes rather than UTF-8
  bool new_callers = false;     // a caller may register as a new user at the login
  // The programs that send files to a caller and receive them, with their options (no shell).
  std::string zmodem_send = "sz --zmodem --binary --try-8k --restricted -e";
  std::string zmodem_receive = "rz --zmodem --binary";
  // The folders a caller may view and list in (absolute); the system directory's files/ when
  // BOARD.CFG names none.
  std::vector<std::filesystem::path> caller_folders;
  // The folders callers may upload into, each with what lies below it (absolute); none given:
  // the folder of UploadDirectory alone.
  std::vector<std::filesystem::path> upload_folders;
  // The file areas, in the order callers see them: FileArea lines, else one per caller folder.
  std::vector<FileArea> file_areas;
  int caller_idle_seconds = 300;      // a caller who types nothing this long is disconnected
  std::vector<ListenSetting> listen;  // none given: serve's default address
  WebTlsFiles web_tls;

  // Opening the board to the internet.
  // The folders a caller at the sysop level reaches besides the callers' ones (absolute; never
  // /): the system directory when BOARD.CFG names none. The sysop in person (the local console,
  // a spy) reaches everything.
  std::vector<std::filesystem::path> sysop_folders;
  // The free space an upload leaves at the least, in megabytes, where it is received and kept.
  std::int64_t min_free_megabytes = 100;
  // The most kilobytes one uploaded file may have (0: no uploads), by the level of the Level line
  // that gives it; a level without: no limit of its own.
  std::map<std::int16_t, std::int32_t> upload_file_kilobytes;
  // The most kilobytes a user of the level may upload a day, by the Level line's level.
  std::map<std::int16_t, std::int32_t> upload_day_kilobytes;
  // How many calls one user may have at once; a login past them is refused.
  int calls_per_user = 1;
  // The same for a user at SysopLevel, when the sysop says so (CallsPerSysop); none: as others.
  std::optional<int> calls_per_sysop;
  // Before the login: what a connection that has not logged in yet may take.
  int login_seconds = 60;  // the whole login, greeting included; bytes do not extend it
  // Connections not logged in yet: past `start` new ones are dropped at random, `rate` percent
  // of them at first and more as the count nears `full`, where every new one is.
  struct Startups {
    int start = 10;
    int rate = 30;
    int full = 100;
  } startups;
  int startups_per_address = 4;             // not-logged-in connections from one address at once
  int login_fail_delay_seconds = 2;         // after a wrong try, before the next prompt
  int min_password_length = 8;              // for new passwords (registration and the user command)
  int registrations_per_address = 2;        // new users from one address in an hour
  int registrations_per_hour = 20;          // new users in all in an hour
  std::vector<std::string> reserved_names;  // besides the board's own (see account_rules.h)
  // The web way in: the names its page is reached by (none: any the browser asked, as its
  // socket's Origin must then match), and a browser's connections from one address at once.
  std::vector<WebHost> web_hosts;
  int web_connections_per_address = 8;

  // The entry for `level`, if the settings have one.
  const LevelLimits* Find(std::int16_t level) const;
};

// Parses the text of a settings file. Relative drive roots are taken from `system_directory`.
// On a bad line, returns nullopt and sets `error` to "FILE line N: Key: what is wrong".
std::optional<BoardSettings> ParseBoardSettings(std::string_view text, std::string_view file_name,
                                                const std::filesystem::path& system_directory,
                                                std::string& error);

// One bad line of a settings file, for the configuration check, which reports every one.
struct SettingProblem {
  int line = 0;
  std::string key;  // as written; empty for a line without "="
  std::string problem;
  bool unknown_key = false;
};
std::vector<SettingProblem> CheckBoardSettings(std::string_view text,
                                               const std::filesystem::path& system_directory);
// The names of the settings BOARD.CFG knows, in the order of the table.
std::vector<std::string> BoardSettingNames();

// Reads BOARD.CFG from the system directory; a missing file gives the defaults.
std::optional<BoardSettings> LoadBoardSettings(const std::filesystem::path& system_directory,
                                               std::string& error);

// In a drive's directory, the node's number: "Drive = N: nodes/%N" gives each node a drive of its
// own, its work folder.
inline constexpr const char* kNodeNumberMark = "%N";

// The drive table as node `node` sees it: each kNodeNumberMark replaced by the node's number.
DriveTable DrivesOfNode(const DriveTable& drives, std::int16_t node);

// The host configuration record: the upload directory text at 12Ch, the node count at 1BCh.
std::vector<std::uint8_t> BuildHostConfig(const BoardSettings& settings);
// HostLimits: one 28-byte entry per level (level at 0, daily minutes at 2, kilobytes at 4).
std::vector<std::uint8_t> BuildHostLimits(const BoardSettings& settings);

}  // namespace kestovar::board
