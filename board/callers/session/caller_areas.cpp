/*
 * Runs the caller's file areas: a list to choose from, then one area's files to page through, tag,
 * download or add to. CallerFileAreas loops over the list and makes a fresh AreaScreen for each
 * visit, whose Run redraws the page before reading each choice. Tags are positions in the area's
 * file list, so they hold only until that list is read again. Whether a tagged file may go, and
 * what it costs the day, is settled by CallerDownload.
 */
#include "board/callers/session/caller_areas.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <set>
#include <string>

#include "board/callers/session/area_files.h"
#include "board/callers/session/caller_access.h"
#include "board/callers/session/caller_download.h"
#include "board/callers/session/caller_paths.h"
#include "board/callers/session/caller_upload.h"
#include "board/callers/transfer/send_files.h"
#include "board/charset/text.h"
#include "board/functions/menu_function_text.h"
#include "board/node/node_view.h"
#include "host/format.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFilesPerPage = 14;
constexpr std::size_t kDescriptionWidth = 36;

// A number the caller typed, from 1 to `most`.
std::optional<std::size_t> Choice(std::string_view typed, std::size_t most) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), value);
  // The whole text must be a number: "3x" stops early and is refused, as are a sign, an overflow
  // and an empty text. When `most` is 0 nothing passes.
  if (error != std::errc() || end != typed.data() + typed.size() || value < 1 || value > most) {
    return std::nullopt;
  }
  return value;
}

// Takes off the spaces around the text and raises a to z only, so " q" matches "Q" and bytes
// outside ASCII stay as they are.
std::string Upper(std::string_view text) {
  std::string out(Trim(text, " "));
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string DateOf(std::time_t when) {
  std::tm local{};
  // Gives the date in the host's time zone.
  localtime_r(&when, &local);
  char text[16];
  std::strftime(text, sizeof text, "%m/%d/%Y", &local);
  return text;
}

// The size in at most 9 characters: bytes, else kilobytes.
std::string SizeOf(std::uint64_t bytes) {
  // 999,999,999 is the largest size nine digits hold. Above it the kilobytes are rounded up:
  // 1,000,000,000 bytes show as 976563K.
  if (bytes <= 999'999'999) return Format("%9llu", static_cast<unsigned long long>(bytes));
  return Format("%8lluK", static_cast<unsigned long long>((bytes + 1023) / 1024));
}

std::int64_t KilobytesLeft(NodeView& node) {
  // A level without limits in the settings has no daily kilobytes, and a caller past the day's
  // limit is shown 0, not a negative number.
  const auto* limits = node.settings().Find(node.SecurityLevel());
  const std::int64_t daily = limits ? limits->daily_kilobytes : 0;
  return std::max<std::int64_t>(daily - node.KilobytesDownloaded(), 0);
}

// One visit to one area. It keeps references to the node and the area, so both must outlive it.
class AreaScreen {
 public:
  AreaScreen(NodeView& node, const FileArea& area)
      : node_(node), area_(area), files_(ReadAreaFiles(area.folder)) {
    std::string refusal;
    // Asks the upload check about the area's own folder once, on entry. Only the yes or no is
    // kept, to offer U or not; the refusal's words are dropped.
    uploads_ =
        CallerMayUploadTo(node.settings(), node.files(), area.folder.string(), refusal).has_value();
  }

  // Until the caller leaves the area.
  void Run() {
    while (true) {
      Draw();
      const std::string typed = Upper(node_.ReadLine(4, false));
      if (typed.empty() || typed == "Q") return;
      // Numbers count through the whole area, so a file on another page can be tagged without
      // going there. A choice that fits no branch just redraws the page.
      if (const auto number = Choice(typed, files_.size())) {
        Toggle(*number - 1);
      } else if (typed == "N" && (page_ + 1) * kFilesPerPage < files_.size()) {
        // Reached only if the next page has files: with 28 files and `page_` at 1, 2 * 14 is not
        // below 28, so N does nothing.
        ++page_;
      } else if (typed == "P" && page_ > 0) {
        --page_;
      } else if (typed == "D" && !tagged_.empty()) {
        Download();
      } else if (typed == "U" && uploads_) {
        Upload();
      }
    }
  }

 private:
  void Toggle(std::size_t index) {
    // erase returns how many entries it removed; 0 means the file was not tagged, so it is tagged
    // now.
    if (!tagged_.erase(index)) tagged_.insert(index);
  }

  void Draw() {
    // Rounds up: 30 files give (30 + 13) / 14 = 3 pages. An empty area still counts as one page.
    const std::size_t pages =
        std::max<std::size_t>(1, (files_.size() + kFilesPerPage - 1) / kFilesPerPage);
    std::string text = "\f\x1b[1;37;44m " + area_.name + " \x1b[0m  " + area_.description +
                       Format("\n\nPage %zu of %zu, %zu file(s), %zu tagged\n\n", page_ + 1, pages,
                              files_.size(), tagged_.size());
    text += "  #    Name              Size  Date        Description\n";
    const std::size_t first = page_ * kFilesPerPage;
    // The smaller bound stops a last page that is not full at the end of the list.
    for (std::size_t i = first; i < std::min(files_.size(), first + kFilesPerPage); ++i) {
      const AreaFile& file = files_[i];
      const std::string description = file.description.empty()
                                          ? std::string("(no description)")
                                          : file.description.substr(0, kDescriptionWidth);
      text +=
          Format("%3zu %s  %-12s %s  %s  ", i + 1, tagged_.contains(i) ? "\x1b[1;33m*\x1b[0m" : " ",
                 file.dos_name.c_str(), SizeOf(file.size).c_str(), DateOf(file.modified).c_str()) +
          description + "\n";
    }
    if (files_.empty()) text += "  (this area holds no files yet)\n";
    text += "\nA number tags or untags its file.  D download tagged";
    if (uploads_) text += "  U upload here";
    if (pages > 1) text += "  N next page  P previous";
    text += "  Q back\nYour choice: ";
    Say(node_, text);
  }

  // The kilobytes first, then the files by ZMODEM when the caller says yes.
  void Download() {
    std::int64_t kilobytes = 0;
    std::string data;
    // The set is ordered, so the files go out in the area's order, whatever order they were tagged
    // in.
    for (const std::size_t index : tagged_) {
      const AreaFile& file = files_[index];
      // The same rounding CallerDownload charges by, file by file, so the total shown matches what
      // is taken while the sizes stay the same.
      kilobytes += DownloadKilobytes(file.size);
      const fs::path real = area_.folder / file.linux_name;
      // Falls back to the Linux path when the file has no DOS path for this node.
      data += " /F=" +
              CallerDosPath(node_.settings(), node_.node_number(), real).value_or(real.string());
    }
    Say(node_, Format("\n\n%zu file(s), %lld KB to count as downloaded (%lld KB left today).\n"
                      "Send them now (Y/N)? ",
                      tagged_.size(), static_cast<long long>(kilobytes),
                      static_cast<long long>(KilobytesLeft(node_))));
    const auto answer = node_.WaitCharacter();
    // Any other answer goes back to the area with the tags kept. Nothing has been taken from the
    // day yet.
    if (answer != 'y' && answer != 'Y') return;
    CallerDownload(node_, data);
    tagged_.clear();
    WaitForEnter();
  }

  void Upload() {
    CallerUpload(node_, area_.folder.string());
    // A new file can shift the positions of those sorted after it, so the tags are dropped along
    // with the old list.
    files_ = ReadAreaFiles(area_.folder);
    tagged_.clear();
    WaitForEnter();
  }

  void WaitForEnter() {
    Say(node_, "\n\nPress Enter for the area.");
    // Other keys are swallowed. Without the wait the next Draw would replace the transfer's result
    // at once.
    while (node_.WaitCharacter() != '\r') {
    }
  }

  NodeView& node_;
  const FileArea& area_;
  std::vector<AreaFile> files_;
  std::set<std::size_t> tagged_;
  std::size_t page_ = 0;
  bool uploads_ = false;
};

void DrawAreas(NodeView& node, const std::vector<const FileArea*>& areas) {
  std::string text = "\f\x1b[1;37;44m File areas \x1b[0m\n\n";
  for (std::size_t i = 0; i < areas.size(); ++i) {
    text += Format("  \x1b[1;33m%2zu\x1b[0m  %-20s  ", i + 1, areas[i]->name.c_str()) +
            areas[i]->description + "\n";
  }
  text += "\nArea number (Enter for the menu): ";
  Say(node, text);
}

}  // namespace

// Returns 0 when no area is open at the caller's level, and 1 once the caller leaves the list.
int CallerFileAreas(NodeView& node, std::string_view) {
  const auto areas = AreasFor(node.settings(), node.user_row().level);
  if (areas.empty()) {
    Say(node, "\n\nThere is no file area open to you.\n");
    return 0;
  }
  while (true) {
    DrawAreas(node, areas);
    const std::string typed = Upper(node.ReadLine(3, false));
    if (typed.empty() || typed == "Q") return 1;
    const auto number = Choice(typed, areas.size());
    // A choice that is no area's number draws the list again.
    if (!number) continue;
    // Area names are in the PC character set, so the name is converted for the log.
    node.Log("File area " + Cp437ToUtf8(areas[*number - 1]->name) + " opened");
    AreaScreen(node, *areas[*number - 1]).Run();
  }
}

}  // namespace kestovar::board
