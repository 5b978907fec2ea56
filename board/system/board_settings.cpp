/*
 * Turns the text of the settings file into a BoardSettings or a list of problems, and packs parts
 * of the result into binary host records. ReadSettingLines cuts the text into Key = Value lines
 * and hands each to a LineReader, whose table picks the method that checks and stores the value.
 * Loading stops at the first bad line, while checking goes on and gathers the problems. Defaults
 * for levels and folders are filled in after the last line, so the order of the lines does not
 * matter to them, and the file areas come last because they depend on the caller folders.
 */
#include "board/system/board_settings.h"

#include "board/system/system_directory.h"
#include "board/system/web_tls_files.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "board/charset/quoted.h"
#include "board/charset/text.h"
#include "board/charset/utf8.h"
#include "host/bytes.h"

namespace kestovar::board {
namespace {

// Both limits count bytes after ToPc. Converted text has one byte a character, so an accented
// letter counts once although UTF-8 needs two bytes for it.
constexpr std::size_t kMaxBoardName = 40;
constexpr std::size_t kMaxAreaName = 20;
// The upload directory's text field in the host configuration record, terminator included.
constexpr std::size_t kUploadCapacity = host_config::kNodeCount - host_config::kUploadDirectory;

// The carriage return is here because lines are cut at the line feed alone; without it, each value
// in a CR LF file would end in a stray byte.
constexpr std::string_view kBlanks = " \t\r";

// A whole decimal number within [low, high].
std::optional<int> Number(std::string_view text, int low, int high) {
  // from_chars takes no leading blanks, hence the trim, and it must use up the whole text: "12x"
  // stops at the x and is refused. A number too large for an int comes back as an error, not as a
  // wrapped value.
  text = Trim(text, kBlanks);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// UTF-8 text converted to the PC character set; a byte that maps nowhere becomes '?'.
std::string ToPc(std::string_view text, bool utf8) {
  // Text that is not UTF-8 is taken to be in the PC character set already and passes through
  // unchanged.
  if (!utf8) return std::string(text);
  return Utf8ToCp437(text).value_or(std::string(text));
}

// Empty parts are kept, so "5,,60" gives "5", "" and "60", and empty text gives one empty part.
// The result is therefore never empty. The parts are views into `text` and last only as long as it
// does.
std::vector<std::string_view> SplitCommas(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    // For the last part `comma` is npos, so the length is huge and substr cuts it at the end of
    // the text.
    parts.push_back(Trim(text.substr(start, comma - start), kBlanks));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

// One line's key and value, applied to the settings; an empty result means it was fine.
class LineReader {
 public:
  // The settings and the directory are held by reference, so both must outlive the reader.
  LineReader(BoardSettings& settings, const std::filesystem::path& system_directory, bool utf8)
      : settings_(settings), system_directory_(system_directory), utf8_(utf8) {}

  BoardSettings& settings() { return settings_; }

  // Finds the key in the table, ignoring case, and runs its method. A repeated key is not an error
  // in itself: a single value such as Nodes is replaced by the later line, while a list such as
  // CallerFolder grows by one entry.
  std::string Apply(std::string_view key, std::string_view value) {
    struct Entry {
      const char* key;
      std::string (LineReader::*apply)(std::string_view);
    };
    static constexpr Entry kKeys[] = {
        {"BoardName", &LineReader::BoardName},
        {"Nodes", &LineReader::Nodes},
        {"UploadDirectory", &LineReader::UploadDirectory},
        {"DownloadDirectory", &LineReader::DownloadDirectory},
        {"SysopLevel", &LineReader::SysopLevel},
        {"NewUserLevel", &LineReader::NewUserLevel},
        {"Level", &LineReader::Level},
        {"Drive", &LineReader::Drive},
        {"Charset", &LineReader::CharsetKey},
        {"NewCallers", &LineReader::NewCallers},
        {"ZmodemSend", &LineReader::ZmodemSend},
        {"ZmodemReceive", &LineReader::ZmodemReceive},
        {"CallerFolder", &LineReader::CallerFolder},
        {"UploadFolder", &LineReader::UploadFolder},
        {"CallerIdle", &LineReader::CallerIdle},
        {"Listen", &LineReader::Listen},
        {"FileArea", &LineReader::FileAreaLine},
        // Opening the board to the internet: what callers at the sysop level reach.
        {"SysopFolder", &LineReader::SysopFolder},
        {"MinFreeSpace", &LineReader::MinFreeSpace},
        {"CallsPerUser", &LineReader::CallsPerUser},
        {"CallsPerSysop", &LineReader::CallsPerSysop},
        {"LoginTime", &LineReader::LoginTime},
        {"MaxStartups", &LineReader::MaxStartups},
        {"PerSourceMaxStartups", &LineReader::PerSourceMaxStartups},
        {"LoginFailDelay", &LineReader::LoginFailDelay},
        {"MinPasswordLength", &LineReader::MinPasswordLength},
        {"RegistrationsPerAddress", &LineReader::RegistrationsPerAddress},
        {"RegistrationsPerHour", &LineReader::RegistrationsPerHour},
        {"ReservedName", &LineReader::ReservedName},
        {"WebHost", &LineReader::WebHostLine},
        {"WebConnectionsPerAddress", &LineReader::WebConnectionsPerAddress},
        {"WebCertificate", &LineReader::WebCertificate},
        {"WebKey", &LineReader::WebKey},
    };
    // The names are listed before the search, so they are complete even when the key matches
    // nothing; BoardSettingNames relies on this.
    if (names_ != nullptr) {
      for (const auto& entry : kKeys) names_->emplace_back(entry.key);
    }
    for (const auto& entry : kKeys) {
      if (EqualsNoCase(key, entry.key)) return (this->*entry.apply)(value);
    }
    return std::string(kNoSuchSetting);
  }

  // ReadSettingLines tells an unknown key from a bad value by comparing the result with this text,
  // so no method for a value may return the same words.
  static constexpr std::string_view kNoSuchSetting = "no such setting";
  // When set, Apply also lists the names of the table there (for the configuration check).
  std::vector<std::string>* names_ = nullptr;

 private:
  std::string BoardName(std::string_view value) {
    // The name is stored before its length is checked. ParseBoardSettings drops the settings when
    // a line is bad, so a refused name does not get out that way.
    settings_.board_name = ToPc(value, utf8_);
    if (settings_.board_name.empty() || settings_.board_name.size() > kMaxBoardName)
      return "a name of 1 to 40 characters";
    return {};
  }
  std::string Nodes(std::string_view value) {
    const auto n = Number(value, 1, 250);
    if (!n) return "a number from 1 to 250";
    settings_.nodes = static_cast<std::int16_t>(*n);
    return {};
  }
  std::string UploadDirectory(std::string_view value) {
    // Converted before it is measured, because the host record holds the converted bytes. One byte
    // of the field is kept for the terminator, which BuildHostConfig counts on.
    std::string directory = ToPc(value, utf8_);
    if (directory.empty() || directory.size() > kUploadCapacity - 1) {
      return "a path of 1 to " + std::to_string(kUploadCapacity - 1) + " characters";
    }
    settings_.upload_directory = std::move(directory);
    return {};
  }
  std::string DownloadDirectory(std::string_view value) {
    if (value.empty()) return "a directory";
    settings_.download_directory = std::string(value);
    return {};
  }
  std::string SysopLevel(std::string_view value) {
    const auto n = Number(value, 0, 32767);
    if (!n) return "a level from 0 to 32767";
    settings_.sysop_level = static_cast<std::int16_t>(*n);
    return {};
  }
  std::string NewUserLevel(std::string_view value) {
    const auto n = Number(value, 0, 32767);
    if (!n) return "a level from 0 to 32767";
    settings_.new_user_level = static_cast<std::int16_t>(*n);
    return {};
  }
  std::string Level(std::string_view value) {
    // "50, 60, 500, 2048" gives level 50 with 60 minutes and 500 kilobytes a day and 2048 upload
    // kilobytes a file. The fifth number is left out, so upload_day_kilobytes gets no entry for
    // the level, which is not the same as an entry of 0.
    const auto parts = SplitCommas(value);
    if (parts.size() < 3 || parts.size() > 5)
      return "level, daily minutes, daily kilobytes[, upload kilobytes a file[, a day]]";
    const auto level = Number(parts[0], 0, 32767);
    const auto minutes = Number(parts[1], 0, 32767);
    const auto kilobytes = Number(parts[2], 0, 32767);
    if (!level || !minutes || !kilobytes)
      return "three numbers from 0 to 32767: level, daily minutes, daily kilobytes";
    // Find returns the first match, so a second line for the same level would otherwise be kept
    // but never found.
    if (settings_.Find(static_cast<std::int16_t>(*level)) != nullptr)
      return "level " + std::to_string(*level) + " is given twice";
    if (parts.size() >= 4) {
      const auto per_file = Number(parts[3], 0, 2147483647);
      if (!per_file) return "upload kilobytes a file: a number from 0 (no uploads) up";
      settings_.upload_file_kilobytes[static_cast<std::int16_t>(*level)] = *per_file;
    }
    if (parts.size() == 5) {
      const auto per_day = Number(parts[4], 0, 2147483647);
      if (!per_day) return "upload kilobytes a day: a number from 0 (no uploads) up";
      settings_.upload_day_kilobytes[static_cast<std::int16_t>(*level)] = *per_day;
    }
    // Added last, so a line refused above leaves no entry in `levels`.
    settings_.levels.push_back({static_cast<std::int16_t>(*level),
                                static_cast<std::int16_t>(*minutes),
                                static_cast<std::int16_t>(*kilobytes)});
    return {};
  }
  std::string Drive(std::string_view value) {
    // The length is tested first, as the other two tests index into the value. The cast matters
    // because isalpha is undefined for a negative char, which an 8-bit letter can be.
    if (value.size() < 3 || value[1] != ':' || !std::isalpha(static_cast<unsigned char>(value[0])))
      return "a drive letter, a colon and a directory, as in D: files";
    const auto root = Trim(value.substr(2), kBlanks);
    if (root.empty()) return "a drive letter, a colon and a directory, as in D: files";
    std::filesystem::path path(root);
    if (path.is_relative()) path = system_directory_ / path;
    // Upper case makes "d: files" and "D: files" the same entry; the later line replaces the
    // earlier one.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    settings_.drives.roots[letter] = path.lexically_normal();
    return {};
  }
  std::string CharsetKey(std::string_view value) {
    if (EqualsNoCase(value, "UTF-8") || EqualsNoCase(value, "UTF8")) {
      settings_.cp437_terminal = false;
    } else if (EqualsNoCase(value, "CP437")) {
      settings_.cp437_terminal = true;
    } else {
      return "UTF-8 or CP437";
    }
    return {};
  }

  std::string NewCallers(std::string_view value) {
    if (EqualsNoCase(value, "Yes")) {
      settings_.new_callers = true;
    } else if (EqualsNoCase(value, "No")) {
      settings_.new_callers = false;
    } else {
      return "Yes or No";
    }
    return {};
  }

  std::string ZmodemSend(std::string_view value) {
    return ProgramLine(value, settings_.zmodem_send);
  }
  std::string ZmodemReceive(std::string_view value) {
    return ProgramLine(value, settings_.zmodem_receive);
  }
  static std::string ProgramLine(std::string_view value, std::string& setting) {
    if (value.empty()) return "a program and its options";
    setting = std::string(value);
    return {};
  }
  std::string CallerFolder(std::string_view value) {
    return FolderLine(value, "a directory, such as files", settings_.caller_folders);
  }
  std::string UploadFolder(std::string_view value) {
    return FolderLine(value, "a directory, such as files/UPLOAD", settings_.upload_folders);
  }
  // A relative path is taken from the system directory, not from the directory the program was
  // started in. lexically_normal works on the text alone: with /srv/board as the system directory,
  // "files/../pub" becomes /srv/board/pub whether or not it exists, and symbolic links are not
  // followed. A trailing slash survives, which WithFileAreas has to allow for.
  std::string FolderLine(std::string_view value, const char* expected,
                         std::vector<std::filesystem::path>& folders) {
    if (value.empty()) return expected;
    std::filesystem::path path(value);
    if (path.is_relative()) path = system_directory_ / path;
    folders.push_back(path.lexically_normal());
    return {};
  }
  // "name, folder, description, level": the description runs from the second comma to the last,
  // so it may hold commas.
  std::string FileAreaLine(std::string_view value) {
    constexpr const char* kExpected = "name, folder, description, lowest level";
    const auto first = value.find(',');
    const auto second = first == value.npos ? value.npos : value.find(',', first + 1);
    const auto last = value.rfind(',');
    // At least three commas are needed. In "Games, games, Old, good ones, 10" the first two end
    // the name and the folder, the last one starts the level, and the description is "Old, good
    // ones". With only two commas the last is also the second, and the line is refused.
    if (second == value.npos || last == second) return kExpected;
    FileArea area;
    area.name = ToPc(Trim(value.substr(0, first), kBlanks), utf8_);
    const auto folder = Trim(value.substr(first + 1, second - first - 1), kBlanks);
    area.description = ToPc(Trim(value.substr(second + 1, last - second - 1), kBlanks), utf8_);
    const auto level = Number(value.substr(last + 1), 0, 32767);
    if (area.name.empty() || area.name.size() > kMaxAreaName || folder.empty() || !level) {
      return std::string(kExpected) + " (a name of 1 to 20 characters, a level from 0 to 32767)";
    }
    std::filesystem::path path(folder);
    if (path.is_relative()) path = system_directory_ / path;
    area.folder = path.lexically_normal();
    area.level = static_cast<std::int16_t>(*level);
    // The area's line number is not known here; ReadSettingLines fills it in after Apply returns.
    settings_.file_areas.push_back(std::move(area));
    return {};
  }
  std::string SysopFolder(std::string_view value) {
    // FolderLine adds the folder first, and the test for the root then looks at the normalised
    // entry. A value such as /usr/.. has become / by then and is refused too.
    auto problem = FolderLine(value, "a directory, such as .", settings_.sysop_folders);
    if (!problem.empty()) return problem;
    // A caller's sysop screen never reaches the whole file system, whatever the line says.
    if (settings_.sysop_folders.back() == settings_.sysop_folders.back().root_path())
      return "a directory below /, not / itself";
    return {};
  }
  std::string MinFreeSpace(std::string_view value) {
    const auto megabytes = Number(value, 0, 2147483647);
    if (!megabytes) return "megabytes, a number from 0 up";
    settings_.min_free_megabytes = *megabytes;
    return {};
  }
  std::string CallsPerUser(std::string_view value) {
    const auto calls = Number(value, 1, 250);
    if (!calls) return "a number from 1 to 250";
    settings_.calls_per_user = *calls;
    return {};
  }
  std::string CallsPerSysop(std::string_view value) {
    const auto calls = Number(value, 1, 250);
    if (!calls) return "a number from 1 to 250";
    settings_.calls_per_sysop = *calls;
    return {};
  }
  std::string CallerIdle(std::string_view value) {
    const auto n = Number(value, 10, 32767);
    if (!n) return "seconds, from 10 to 32767";
    settings_.caller_idle_seconds = *n;
    return {};
  }

  // The settings of the time before the login.
  std::string LoginTime(std::string_view value) {
    return Bounded(value, 10, 3600, "seconds, from 10 to 3600", settings_.login_seconds);
  }
  std::string MaxStartups(std::string_view value) {
    constexpr const char* kExpected =
        "start:rate:full, such as 10:30:100 (start <= full, rate 1-100)";
    // Split by hand at the colons. The loop adds a part before it can stop, so parts[0] exists
    // even for an empty value.
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
      const auto colon = value.find(':', from);
      parts.push_back(value.substr(from, colon - from));
      if (colon == std::string_view::npos) break;
      from = colon + 1;
    }
    const auto start = Number(parts[0], 1, 10000);
    // A single number stands for start and full alike: "20" is stored as 20:100:20.
    if (parts.size() == 1 && start) {
      settings_.startups = {*start, 100, *start};
      return {};
    }
    if (parts.size() != 3) return kExpected;
    const auto rate = Number(parts[1], 1, 100);
    const auto full = Number(parts[2], 1, 10000);
    // "10:30:100" passes, while "100:30:10" is refused because start is above full. Nothing is
    // stored until all three numbers have passed.
    if (!start || !rate || !full || *start > *full) return kExpected;
    settings_.startups = {*start, *rate, *full};
    return {};
  }
  std::string PerSourceMaxStartups(std::string_view value) {
    return Bounded(value, 1, 10000, "a number from 1 to 10000", settings_.startups_per_address);
  }
  std::string LoginFailDelay(std::string_view value) {
    return Bounded(value, 0, 60, "seconds, from 0 to 60", settings_.login_fail_delay_seconds);
  }
  std::string MinPasswordLength(std::string_view value) {
    return Bounded(value, 1, 128, "a number from 1 to 128", settings_.min_password_length);
  }
  std::string RegistrationsPerAddress(std::string_view value) {
    return Bounded(value, 0, 10000, "a number from 0 to 10000",
                   settings_.registrations_per_address);
  }
  std::string RegistrationsPerHour(std::string_view value) {
    return Bounded(value, 0, 10000, "a number from 0 to 10000", settings_.registrations_per_hour);
  }
  std::string ReservedName(std::string_view value) {
    if (value.empty()) return "a name";
    settings_.reserved_names.emplace_back(value);
    return {};
  }
  std::string WebHostLine(std::string_view value) {
    const auto host = ParseWebHost(value);
    if (!host) return "a host name or address, with a port or without, as in board.example.org";
    settings_.web_hosts.push_back(*host);
    return {};
  }
  std::string WebConnectionsPerAddress(std::string_view value) {
    return Bounded(value, 1, 64, "a number from 1 to 64", settings_.web_connections_per_address);
  }
  // The setting is written only after the value has passed, so a bad line leaves the default or an
  // earlier value in place.
  static std::string Bounded(std::string_view value, int low, int high, const char* expected,
                             int& setting) {
    const auto n = Number(value, low, high);
    if (!n) return expected;
    setting = *n;
    return {};
  }
  std::string WebCertificate(std::string_view value) {
    return PemFile(value, "a PEM file of the certificate and its chain, such as fullchain.pem",
                   settings_.web_tls.certificate);
  }
  std::string WebKey(std::string_view value) {
    return PemFile(value, "a PEM file of the certificate's private key, such as privkey.pem",
                   settings_.web_tls.key);
  }
  // Only the path is recorded; the file is not opened here. CheckBoardSettings hands both paths on
  // to CheckWebTlsFiles.
  std::string PemFile(std::string_view value, const char* expected, std::filesystem::path& file) {
    if (value.empty()) return expected;
    std::filesystem::path path(value);
    if (path.is_relative()) path = system_directory_ / path;
    file = path.lexically_normal();
    return {};
  }
  std::string Listen(std::string_view value) {
    const auto blank = value.find_first_of(" \t");
    const auto way = value.substr(0, blank);
    const char* known = nullptr;
    for (const char* name : {"telnet", "ssh", "web"}) {
      if (EqualsNoCase(way, name)) known = name;
    }
    // This return must come before the address is cut out: with no blank in the value,
    // substr(npos) would throw.
    if (known == nullptr || blank == std::string_view::npos)
      return "a way in (telnet, ssh or web) and its address, as in telnet 0.0.0.0:23";
    std::string error;
    const auto address = ParseListenAddress(Trim(value.substr(blank), kBlanks), error);
    if (!address) return error;
    settings_.listen.push_back({known, *address});
    return {};
  }

  BoardSettings& settings_;
  const std::filesystem::path& system_directory_;
  bool utf8_;
};

// The settings with their file areas: one per caller folder when no FileArea line names one;
// an area outside every caller folder is an error, as callers could not have its files.
std::optional<BoardSettings> WithFileAreas(BoardSettings settings, std::string_view file_name,
                                           std::string& error) {
  // A single FileArea line turns the automatic areas off for all caller folders.
  // ParseBoardSettings has filled caller_folders by now, so there is at least one folder to make
  // an area from.
  if (settings.file_areas.empty()) {
    for (const auto& folder : settings.caller_folders) {
      // A path that ends in a slash has an empty filename: for /srv/files/ the name "files" comes
      // from the parent path.
      const auto name =
          folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
      // The name is cut after its conversion, when a character is one byte, so the cut cannot fall
      // inside one. The area gets no description and the lowest level, 0.
      settings.file_areas.push_back(
          {ToPc(name.string(), true).substr(0, kMaxAreaName), folder, "", 0});
    }
  }
  for (const auto& area : settings.file_areas) {
    // One caller folder around the area is enough.
    const bool inside =
        std::any_of(settings.caller_folders.begin(), settings.caller_folders.end(),
                    [&](const auto& folder) { return LiesIn(area.folder, folder); });
    if (!inside) {
      // A line's area is named by its line; one made for a CallerFolder always lies inside it.
      error = QuotedForTerminal(file_name) + " line " + std::to_string(area.line) + ": FileArea " +
              QuotedForTerminal(Cp437ToUtf8(area.name)) +
              ": its folder lies outside every CallerFolder";
      return std::nullopt;
    }
  }
  return settings;
}

}  // namespace

// Works on a copy, so the shared table keeps its marks and can be filled in again for another
// node.
DriveTable DrivesOfNode(const DriveTable& drives, std::int16_t node) {
  DriveTable of_node = drives;
  const std::string number = std::to_string(node);
  for (auto& [letter, root] : of_node.roots) {
    std::string text = root.string();
    // Every mark in the path is replaced, not just the first. The search goes on behind the digits
    // just put in, so inserted text is not searched again.
    for (auto at = text.find(kNodeNumberMark); at != std::string::npos;
         at = text.find(kNodeNumberMark, at + number.size())) {
      text.replace(at, std::string_view(kNodeNumberMark).size(), number);
    }
    root = text;
  }
  return of_node;
}

// The pointer leads into `levels` and is good only until that vector changes. A level that is not
// listed gives nullptr, which callers must test for.
const LevelLimits* BoardSettings::Find(std::int16_t level) const {
  for (const auto& entry : levels) {
    if (entry.level == level) return &entry;
  }
  return nullptr;
}

namespace {

// Remembers where each of the two keys stood, because a certificate without its key can only be
// noticed after the last line, and the message then still needs a line number. Called only for
// lines that were accepted.
void NoteWebTlsLine(std::string_view key, int line, WebTlsFiles& files) {
  if (EqualsNoCase(key, "WebCertificate")) files.certificate_line = line;
  if (EqualsNoCase(key, "WebKey")) files.key_line = line;
}

// Applies each setting line of `text` in turn; `on_problem` is told of each bad one and returns
// whether to go on.
template <typename OnProblem>
void ReadSettingLines(std::string_view text, LineReader& reader, OnProblem on_problem) {
  int line_number = 0;
  std::size_t start = 0;
  // Blank lines and comments are counted too, so the numbers match those in an editor. For a last
  // line without a line feed, `end` is the size of the text and `start` moves past it, which ends
  // the loop.
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const auto line = Trim(text.substr(start, end - start), kBlanks);
    start = end + 1;
    ++line_number;
    // A comment has to start its line. In "BoardName = A # B" the mark is part of the value.
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // Only the first equals sign divides the line, so a value such as a program's options may hold
    // more of them.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      if (!on_problem(SettingProblem{line_number, {}, "expected Key = Value"})) return;
      continue;
    }
    const auto key = Trim(line.substr(0, equals), kBlanks);
    auto& areas = reader.settings().file_areas;
    // The methods for the values do not know their line. A list of areas that has grown shows that
    // this line added one, and its number goes into the new entry for WithFileAreas to name in an
    // error.
    const std::size_t areas_before = areas.size();
    auto problem = reader.Apply(key, Trim(line.substr(equals + 1), kBlanks));
    if (areas.size() > areas_before) areas.back().line = line_number;
    if (problem.empty()) NoteWebTlsLine(key, line_number, reader.settings().web_tls);
    if (problem.empty()) continue;
    // Must be worked out before `problem` is moved from in the next statement.
    const bool unknown = problem == LineReader::kNoSuchSetting;
    if (!on_problem(SettingProblem{line_number, std::string(key), std::move(problem), unknown}))
      return;
  }
}

}  // namespace

std::optional<BoardSettings> ParseBoardSettings(std::string_view text, std::string_view file_name,
                                                const std::filesystem::path& system_directory,
                                                std::string& error) {
  BoardSettings settings;
  // The encoding is settled once for the whole text. A single byte that is not valid UTF-8 makes
  // all of it count as PC text, including names elsewhere that would have converted well.
  LineReader reader(settings, system_directory, IsValidUtf8(text));
  bool bad = false;
  ReadSettingLines(text, reader, [&](const SettingProblem& problem) {
    error = QuotedForTerminal(file_name) + " line " + std::to_string(problem.line) + ": " +
            (problem.key.empty() ? "" : QuotedForTerminal(problem.key) + ": ") + problem.problem;
    bad = true;
    // Returning false ends the reading, so `error` describes the first bad line and is not
    // overwritten by later ones.
    return false;
  });
  if (bad) return std::nullopt;
  // Can only be asked after the last line, as the certificate and the key may come in either
  // order.
  if (const auto half = WebTlsHalfGiven(settings.web_tls)) {
    error = QuotedForTerminal(file_name) + " line " + std::to_string(half->line) + ": " +
            half->key + ": " + half->problem;
    return std::nullopt;
  }
  // With no Level line, the sysop level alone is listed, with all 1440 minutes of a day (24 x 60)
  // and the largest kilobyte count a signed 16-bit field holds. Done here so that a SysopLevel
  // line anywhere in the file counts.
  if (settings.levels.empty()) settings.levels.push_back({settings.sysop_level, 1440, 32767});
  if (settings.caller_folders.empty()) {
    settings.caller_folders.push_back((system_directory / "files").lexically_normal());
  }
  if (settings.sysop_folders.empty()) {
    settings.sysop_folders.push_back(system_directory.lexically_normal());
  }
  // Last, because the areas are made from the caller folders and tested against them, the default
  // folder included.
  return WithFileAreas(std::move(settings), file_name, error);
}

// Reads the text as ParseBoardSettings does but keeps going after a problem. The settings serve
// only to run the checks and are then dropped. Problems of single lines come first, in file order,
// followed by those of the certificate and key.
std::vector<SettingProblem> CheckBoardSettings(std::string_view text,
                                               const std::filesystem::path& system_directory) {
  BoardSettings settings;
  LineReader reader(settings, system_directory, IsValidUtf8(text));
  std::vector<SettingProblem> problems;
  ReadSettingLines(text, reader, [&](SettingProblem problem) {
    problems.push_back(std::move(problem));
    return true;
  });
  if (auto half = WebTlsHalfGiven(settings.web_tls)) problems.push_back(std::move(*half));
  for (auto& problem : CheckWebTlsFiles(settings.web_tls)) problems.push_back(std::move(problem));
  return problems;
}

// Takes the names from the table in Apply, in its order, so a key added there appears here without
// further work. The empty key matches no entry, so no setting is touched.
std::vector<std::string> BoardSettingNames() {
  BoardSettings settings;
  const std::filesystem::path none;
  LineReader reader(settings, none, false);
  std::vector<std::string> names;
  reader.names_ = &names;
  reader.Apply("", "");
  return names;
}

std::optional<BoardSettings> LoadBoardSettings(const std::filesystem::path& system_directory,
                                               std::string& error) {
  const auto path = system_directory / kBoardSettingsFile;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::error_code ignored;
    // A file that is there but cannot be opened is an error; quietly using the defaults would
    // ignore what the sysop had set. When no file is found, empty text is parsed, which yields the
    // defaults.
    if (std::filesystem::exists(path, ignored)) {
      error = QuotedForTerminal(path.string()) + ": cannot be read";
      return std::nullopt;
    }
    return ParseBoardSettings("", kBoardSettingsFile, system_directory, error);
  }
  std::ostringstream text;
  text << file.rdbuf();
  return ParseBoardSettings(text.str(), path.string(), system_directory, error);
}

std::vector<std::uint8_t> BuildHostConfig(const BoardSettings& settings) {
  // The record starts as zeros, and at most capacity - 1 bytes of the directory are copied, so the
  // byte after them is already the terminator. The cap also keeps a long path out of the node
  // count, which follows the field directly.
  std::vector<std::uint8_t> record(0x200, 0);
  const auto length = std::min(settings.upload_directory.size(), kUploadCapacity - 1);
  std::copy_n(settings.upload_directory.begin(), length,
              record.begin() + host_config::kUploadDirectory);
  PutInt16(record, host_config::kNodeCount, settings.nodes);
  return record;
}

// Lays the levels end to end in the order they are listed, entry i starting at i * kSize. Bytes
// that no field fills stay zero, and no levels give an empty result. The upload limits are not
// part of these entries.
std::vector<std::uint8_t> BuildHostLimits(const BoardSettings& settings) {
  std::vector<std::uint8_t> entries(settings.levels.size() * limit_entry::kSize, 0);
  for (std::size_t i = 0; i < settings.levels.size(); ++i) {
    const auto base = i * limit_entry::kSize;
    // The span covers one entry only, so the offsets below count from the start of that entry.
    const std::span<std::uint8_t> entry(entries.data() + base, limit_entry::kSize);
    PutInt16(entry, limit_entry::kLevel, settings.levels[i].level);
    PutInt16(entry, 2, settings.levels[i].daily_minutes);
    PutInt16(entry, limit_entry::kKilobyteLimit, settings.levels[i].daily_kilobytes);
  }
  return entries;
}

}  // namespace kestovar::board
