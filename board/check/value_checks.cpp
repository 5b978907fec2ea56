/*
 * Examines the values the module gets for its keys and appends findings for those that are cut,
 * misread, off the screen, clashing or naming a screen that is not there. CheckValues wraps the
 * reading and the list of findings in one Values object and passes it to the checks in turn; they
 * look keys up and report through it. CheckReading compares the file's own text with what arrives
 * and skips keys left out. The other checks judge the text as it arrives, and a key left out
 * counts there as empty, 0 or No.
 */
#include "board/check/value_checks.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "board/check/colour_codes.h"
#include "board/check/module_key.h"
#include "board/check/shown_text.h"
#include "board/system/text_screen.h"

namespace kestovar::board {
namespace {

using config_keys::Kind;

// The messages below spell out 80 x 25, so a change of either limit has to reach them too.
constexpr int kScreenColumns = 80;
constexpr int kScreenLines = 25;

// The texts the module prints with colour codes are exactly those read with the full 160 bytes.
constexpr std::size_t kColouredTextRead = 160;

enum class Axis { kColumn, kLine };

struct PositionKey {
  ModuleKey name;
  Axis axis;
};

// Positions used whatever the flags say; the per-item ones are added in CheckPositions.
constexpr std::array kPositions = {
    PositionKey{"TVFirstLine", Axis::kLine},
    PositionKey{"TVLastLine", Axis::kLine},
    PositionKey{"TVPathX", Axis::kColumn},
    PositionKey{"TVPathY", Axis::kLine},
    PositionKey{"TVPercentX", Axis::kColumn},
    PositionKey{"TVPercentY", Axis::kLine},
    PositionKey{"TVBarX", Axis::kColumn},
    PositionKey{"TVBarY", Axis::kLine},
    PositionKey{"DirFirstLine", Axis::kLine},
    PositionKey{"DirLastLine", Axis::kLine},
    PositionKey{"DirPathX", Axis::kColumn},
    PositionKey{"DirPathY", Axis::kLine},
    PositionKey{"DirPercentX", Axis::kColumn},
    PositionKey{"DirPercentY", Axis::kLine},
    PositionKey{"DirBarX", Axis::kColumn},
    PositionKey{"DirBarY", Axis::kLine},
    PositionKey{"TimeAndKbTextX", Axis::kColumn},
    PositionKey{"TimeAndKbTextY", Axis::kLine},
    PositionKey{"TimeMenuX", Axis::kColumn},
    PositionKey{"TimeMenuY", Axis::kLine},
    PositionKey{"TimeX", Axis::kColumn},
    PositionKey{"TimeY", Axis::kLine},
    PositionKey{"TimeUnitX", Axis::kColumn},
    PositionKey{"TimeUnitY", Axis::kLine},
    PositionKey{"KbMenuX", Axis::kColumn},
    PositionKey{"KbMenuY", Axis::kLine},
    PositionKey{"KbX", Axis::kColumn},
    PositionKey{"KbY", Axis::kLine},
    PositionKey{"KbUnitX", Axis::kColumn},
    PositionKey{"KbUnitY", Axis::kLine},
};

// The element type is spelled out because deduction from bare literals would give an array of
// const char*, without the compile-time check of each name. The count must match: ModuleKey has no
// default constructor, so a count above the number of names does not compile.
constexpr std::array<ModuleKey, 16> kColours = {
    "TVPathColor",  "TVColor",      "TVPercentColor", "TVPercentSignColor", "TVForeColor",
    "TVBackColor",  "DirPathColor", "DirColor",       "DirPercentColor",    "DirPercentSignColor",
    "DirForeColor", "DirBackColor", "MFMenuNormal",   "MFMenuHigh",         "TimeColor",
    "KbColor"};

// The bar windows of both viewers: first line, last line, bar length, bar column.
struct ViewerKeys {
  ModuleKey first_line, last_line, bar_length, bar_x;
};
constexpr std::array kViewers = {
    ViewerKeys{"TVFirstLine", "TVLastLine", "TVBarLength", "TVBarX"},
    ViewerKeys{"DirFirstLine", "DirLastLine", "DirBarLength", "DirBarX"},
};

// The values of one check: each key found by name, with the line it comes from.
class Values {
 public:
  // Keeps references only, so the reading and the findings must outlive this object.
  Values(const IniReading& reading, Findings& findings) : reading_(reading), findings_(findings) {}

  const KeyReading& Key(ModuleKey key) const { return Find(key.name()); }
  const KeyReading& Key(ModuleItemKey key, int item) const { return Find(key.For(item)); }
  // The 16-bit number is widened to int, so sums of two values, such as a bar's column and length,
  // do not overflow.
  int Number(const KeyReading& key) const { return ModuleNumber(key.value); }
  int Number(ModuleKey key) const { return Number(Key(key)); }
  bool Flag(ModuleKey key) const { return Key(key).value == "Yes"; }
  // The file's text of a given key, before the cut.
  const std::string& Written(const KeyReading& key) const {
    // Needs key.entry to be set, as a key left out has no line to take the text from.
    return reading_.entries[*key.entry].value;
  }
  const std::vector<KeyReading>& All() const { return reading_.keys; }

  // A finding on the key's line; for a key left out, on the file, saying so.
  void Report(const KeyReading& key, const std::string& message) const {
    if (key.entry) {
      findings_.push_back({reading_.entries[*key.entry].line, key.key.name + ": " + message});
    } else {
      // With no line of its own, the finding sorts after those that have one, for example: TimeX
      // is left out: column 0 is off the 80 x 25 screen.
      findings_.push_back({std::nullopt, key.key.name + " is left out: " + message});
    }
  }
  void Report(ModuleKey key, const std::string& message) const { Report(Key(key), message); }

 private:
  // The reading holds every key of the module's table, which is where the names come from.
  const KeyReading& Find(std::string_view name) const {
    const auto found = std::find_if(reading_.keys.begin(), reading_.keys.end(),
                                    [&](const KeyReading& key) { return key.key.name == name; });
    // Throws rather than hand out a reference past the end, should the reading and the compiled
    // key table ever disagree.
    if (found == reading_.keys.end()) {
      throw std::logic_error("the reading has no key " + std::string(name));
    }
    return *found;
  }

  const IniReading& reading_;
  // A reference, so the const Report methods can still append to the caller's list.
  Findings& findings_;
};

bool IsWholeNumber(std::string_view text) {
  // One sign is allowed, but a sign alone leaves nothing and fails: -5 passes, - and 5x do not.
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  // Changes ASCII letters only, so bytes from 0x80 up in the PC character set pass through
  // untouched and no locale plays a part.
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower;
}

// A flag written as anything but Yes or a plain no is most likely meant to be on.
bool MeansNo(std::string_view text) {
  // Compared after Lower, so NO and Off count too; the empty entry covers a flag given without a
  // value.
  constexpr std::array<std::string_view, 6> kNo = {"", "no", "n", "0", "off", "false"};
  return std::find(kNo.begin(), kNo.end(), Lower(text)) != kNo.end();
}

// The reader takes off double quotes only when both ends have one.
bool HasLoneQuote(std::string_view text) {
  return !text.empty() && (text.front() == '"') != (text.back() == '"');
}

// Flags, numbers and texts as they arrive: what a cut or the conversion makes of them.
void CheckReading(const Values& values) {
  for (const KeyReading& key : values.All()) {
    if (!key.entry) continue;
    const std::string& written = values.Written(key);
    // A read size of 160 leaves 159 characters for the text.
    const std::size_t room = key.key.read_size - 1;
    switch (key.key.kind) {
      case Kind::kFlag:
        if (written != "Yes" && !MeansNo(written)) {
          values.Report(key, QuotedPc(written) + " reads as No: only the exact text Yes is on");
        }
        break;
      case Kind::kNumber:
        // The uncut text is tested, so 12abc is reported here, with the number its leading digits
        // give, 12.
        if (!IsWholeNumber(written)) {
          values.Report(key, QuotedPc(written) + " is not a whole number: it reads as " +
                                 std::to_string(ModuleNumber(key.value)));
        } else if (written.size() > room) {
          // Reached only for whole numbers, whose digits beyond the room are lost: with room for
          // 5, 1234567 becomes 12345.
          values.Report(key, QuotedPc(written) + " does not fit " + std::to_string(room) +
                                 " characters: it is cut to " + QuotedPc(key.value) +
                                 " and reads as " + std::to_string(ModuleNumber(key.value)));
        }
        break;
      case Kind::kText:
        if (HasLoneQuote(written)) {
          values.Report(key, QuotedPc(written) +
                                 ": a double quote at one end only is part of "
                                 "the text (quotes come off in pairs)");
        }
        if (written.size() > room) {
          values.Report(key, "longer than " + std::to_string(room) + " characters: cut to " +
                                 QuotedPc(key.value));
        }
        break;
    }
  }
}

void CheckColourCodes(const Values& values) {
  for (const KeyReading& key : values.All()) {
    // The read size picks out the coloured texts. There is no list of names to keep up to date,
    // but a text key read with 160 bytes joins this check by that alone.
    if (key.key.kind != Kind::kText || key.key.read_size != kColouredTextRead) continue;
    for (const CodeProblem& problem : ColourCodeProblems(key.value)) {
      values.Report(key, QuotedPc(problem.code) + ": " + problem.effect);
    }
  }
}

void CheckColours(const Values& values) {
  for (const ModuleKey name : kColours) {
    const int colour = values.Number(name);
    if (colour >= 0 && colour <= 0xFF) continue;
    // Masking gives the byte that is used: 300 becomes 44 and -1 becomes 255.
    values.Report(name, std::to_string(colour) +
                            " is not a colour (0 to 255): only its low byte is used, " +
                            std::to_string(colour & 0xFF));
  }
}

void CheckOnScreen(const Values& values, const KeyReading& key, Axis axis) {
  const int value = values.Number(key);
  const int last = axis == Axis::kColumn ? kScreenColumns : kScreenLines;
  // Positions count from 1, so 0, which a key left out reads as, is off the screen.
  if (value >= 1 && value <= last) return;
  values.Report(key, (axis == Axis::kColumn ? "column " : "line ") + std::to_string(value) +
                         " is off the 80 x 25 screen");
}

void CheckViewerWindows(const Values& values) {
  for (const ViewerKeys& viewer : kViewers) {
    const int first = values.Number(viewer.first_line);
    const int last = values.Number(viewer.last_line);
    if (last < first) {
      values.Report(viewer.last_line, "the window's last line (" + std::to_string(last) +
                                          ") is above its first (" +
                                          std::string(viewer.first_line.name()) + " = " +
                                          std::to_string(first) + ")");
    }
    const int length = values.Number(viewer.bar_length);
    // The bar includes its starting column: a length of 10 from column 71 ends at 80 and fits, 11
    // ends at 81.
    const int end = values.Number(viewer.bar_x) + length - 1;
    if (length > 0 && end > kScreenColumns) {
      values.Report(viewer.bar_length, "a bar of " + std::to_string(length) + " from column " +
                                           std::to_string(values.Number(viewer.bar_x)) +
                                           " runs off the screen, to column " +
                                           std::to_string(end));
    }
  }
}

// The catalogue's list fills the lines below MFMenuFirstLine, MFDisplayOnScreen of them.
void CheckCatalogue(const Values& values) {
  CheckOnScreen(values, values.Key("MFManualLine"), Axis::kLine);
  CheckOnScreen(values, values.Key("MFDataLineLine"), Axis::kLine);
  const int above = values.Number("MFMenuFirstLine");
  const int count = values.Number("MFDisplayOnScreen");
  // The list starts one line below this value, so 0 is allowed and 24 is the last that leaves a
  // line. The branches are ordered so that the count is judged only against a valid start, and at
  // most one of the three is reported.
  if (above < 0 || above >= kScreenLines) {
    values.Report("MFMenuFirstLine", "the list starts below line " + std::to_string(above) +
                                         ", off the 80 x 25 screen");
  } else if (count < 1) {
    values.Report("MFDisplayOnScreen",
                  std::to_string(count) + " entries a page: the catalogue needs at least 1");
  } else if (above + count > kScreenLines) {
    values.Report("MFDisplayOnScreen", "a list of " + std::to_string(count) + " lines below line " +
                                           std::to_string(above) +
                                           " runs off the screen, to line " +
                                           std::to_string(above + count));
  }
}

void CheckPositions(const Values& values) {
  for (const PositionKey& key : kPositions) CheckOnScreen(values, values.Key(key.name), key.axis);
  for (int item = config_keys::kFirstItem; item <= config_keys::kLastItem; ++item) {
    CheckOnScreen(values, values.Key("MenuX_%i", item), Axis::kColumn);
    CheckOnScreen(values, values.Key("MenuY_%i", item), Axis::kLine);
  }
  // An item starts at JumpToLine only when the screen is not cleared first.
  if (!values.Flag("ClearScreen")) CheckOnScreen(values, values.Key("JumpToLine"), Axis::kLine);
  CheckViewerWindows(values);
  if (values.Flag("ShowMenuFunctionMenu")) CheckCatalogue(values);
}

// A background screen is the first word of its text; an empty text shows none.
void CheckScreen(const Values& values, ModuleKey name,
                 const std::filesystem::path& system_directory) {
  const std::string& text = values.Key(name).value;
  const std::string screen = text.substr(0, text.find_first_of(" \t"));
  if (screen.empty() || FindTextScreen(system_directory, screen)) return;
  std::string message = "no " + QuotedPc(screen + ".ANS") + " or " + QuotedPc(screen + ".ASC") +
                        " in the system directory";
  // For a screen given as MAIN.ANS the message names MAIN.ANS.ANS and MAIN.ANS.ASC, so the hint
  // explains the likely slip. The size test keeps substr in range and asks for at least one
  // character before the ending.
  const std::string ending = screen.size() > 4 ? Lower(screen.substr(screen.size() - 4)) : "";
  if (ending == ".ans" || ending == ".asc") {
    message += " (name the screen without its extension)";
  }
  values.Report(name, message);
}

void CheckScreens(const Values& values, const std::filesystem::path& system_directory) {
  CheckScreen(values, "TVViewANSI", system_directory);
  CheckScreen(values, "DirViewANSI", system_directory);
  // This screen and the next are looked for only with their flag on, so a name that is not in use
  // raises no finding here.
  if (values.Flag("ShowMenuFunctionMenu")) CheckScreen(values, "MFViewANSI", system_directory);
  if (values.Flag("InterceptDosshell")) CheckScreen(values, "DosshellANSI", system_directory);
}

// A key's text is one character, and an extended key (every cursor key) gives the empty text.
void CheckHotKey(const Values& values, const KeyReading& key) {
  const std::string& text = key.value;
  const std::string item = std::to_string(key.key.item);
  // A hot key left out also reads as empty and ends up here.
  if (text.empty()) {
    values.Report(key, "an empty hot key matches every cursor key: each one picks item " + item +
                           " and starts an item");
  } else if (text.size() > 1) {
    values.Report(key, QuotedPc(text) + " can never match: a key is one character");
  } else if (text == "2" || text == "4" || text == "6" || text == "8") {
    values.Report(key, QuotedPc(text) + " is also a navigation key: it picks item " + item +
                           ", then moves the highlight and starts the item it lands on");
  }
}

const KeyReading& HotKey(const Values& values, bool upper, int item) {
  return upper ? values.Key("MenuHotkeyUpper_%i", item) : values.Key("MenuHotkeyLower_%i", item);
}

void CheckHotKeys(const Values& values) {
  for (int item = config_keys::kFirstItem; item <= config_keys::kLastItem; ++item) {
    for (const bool upper : {true, false}) {
      const KeyReading& key = HotKey(values, upper, item);
      CheckHotKey(values, key);
      // Empty keys are not compared with each other; CheckHotKey has reported them already. A
      // lower key equal to its own upper key, such as a digit given for both, is skipped as well,
      // because the upper pass has made the same comparison.
      if (key.value.empty() || (!upper && key.value == HotKey(values, true, item).value)) {
        continue;
      }
      // Looks back only, so a clash is reported at the higher item and not at both. With items 1,
      // 3 and 5 all on A, items 3 and 5 each name item 1, where the break ends the search.
      for (int earlier = config_keys::kFirstItem; earlier < item; ++earlier) {
        if (key.value != HotKey(values, true, earlier).value &&
            key.value != HotKey(values, false, earlier).value) {
          continue;
        }
        values.Report(key, QuotedPc(key.value) + " is also a hot key of item " +
                               std::to_string(earlier) + ": the key picks both, and item " +
                               std::to_string(item) + " starts");
        break;
      }
    }
  }
}

}  // namespace

// The order of the calls shows in the report: CheckConfiguration sorts stably, so findings on one
// line stay in this order.
void CheckValues(const IniReading& reading, const std::filesystem::path& system_directory,
                 Findings& findings) {
  const Values values(reading, findings);
  CheckReading(values);
  CheckColourCodes(values);
  CheckColours(values);
  CheckPositions(values);
  CheckScreens(values, system_directory);
  CheckHotKeys(values);
}

}  // namespace kestovar::board
