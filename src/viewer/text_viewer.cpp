// The paging viewer: counts a text file's pieces once, then shows it page by page in a window of
// screen rows with a title, a percentage figure and a bar, and offers it for download.
#include "viewer/text_viewer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "console/colour_print.h"
#include "console/key_input.h"
#include "host/format.h"
#include "viewer/progress.h"
#include "viewer/resume_table.h"

namespace kestovar {

namespace {

constexpr std::string_view kReadingMessage = "@X0FR@X07eading @X0FF@X07ile...";
constexpr int kWheelColumn = 16;
constexpr int kWheelRow = 1;
constexpr std::uint8_t kWheelColour = 0x0F;
constexpr int kBackgroundFunction = 5;
constexpr int kDownloadFunction = 32;
constexpr std::size_t kTitleWidth = 40;
// Pieces counted between two runs of wheel steps.
constexpr std::int64_t kWheelBurst = 1024;

using PieceBuffer = std::array<char, pc::TextReader::kPieceBuffer>;

enum class Action { kIgnore, kLeave, kNext, kPrevious, kDownload };

struct KeyAction {
  std::uint16_t key;
  Action action;
};

// The keys of both states; at the end of the file "next page" is ignored.
constexpr std::array<KeyAction, 14> kKeyMap = {{
    {key::kEscape, Action::kLeave},
    {'-', Action::kLeave},
    {'Q', Action::kLeave},
    {'q', Action::kLeave},
    {'2', Action::kNext},
    {'6', Action::kNext},
    {key::kRight, Action::kNext},
    {key::kDown, Action::kNext},
    {'4', Action::kPrevious},
    {'8', Action::kPrevious},
    {key::kUp, Action::kPrevious},
    {key::kLeft, Action::kPrevious},
    {'D', Action::kDownload},
    {'d', Action::kDownload},
}};

Action ActionOf(std::uint16_t code, bool at_end) {
  for (const KeyAction& entry : kKeyMap) {
    if (entry.key != code) continue;
    return at_end && entry.action == Action::kNext ? Action::kIgnore : entry.action;
  }
  return Action::kIgnore;
}

// The rows of the text window. A LastLine above FirstLine would leave a window that never
// fills; it is taken as the one row FirstLine.
struct Window {
  int first;
  std::int64_t length;
};

Window WindowOf(const ViewerSettings& settings) {
  const std::int64_t length = std::int64_t{settings.LastLine} - settings.FirstLine + 1;
  return {settings.FirstLine, std::max<std::int64_t>(length, 1)};
}

// The wheel's counter for a running count; the count is 64-bit, the wheel only needs it modulo 4.
std::int32_t WheelCounter(std::int64_t count) {
  return static_cast<std::int32_t>(count & 0x7FFFFFFF);
}

// Counts the pieces of the file from where the reader stands, recording resume points. With the
// wheel on, it turns one step per piece, with that piece's count. Pieces are skipped a burst at
// a time and the burst's wheel steps drawn after it: the host sees the same steps in the same
// order, and a burst is far shorter than a frame of the screen.
std::int64_t CountPieces(Host& host, pc::TextReader& reader, bool wheel, ResumeTable& table) {
  std::int64_t total = 0;
  for (;;) {
    const std::int64_t to_point = table.stride() - total % table.stride();
    const std::int64_t chunk = std::min(to_point, kWheelBurst);
    const std::int64_t got = reader.SkipPieces(chunk);
    if (wheel) {
      for (std::int64_t step = 1; step <= got; ++step) {
        SpinWheel(host, WheelCounter(total + step), kWheelColumn, kWheelRow, kWheelColour);
      }
    }
    total += got;
    if (got < chunk) return total;
    if (chunk == to_point) table.Record(total, reader.Tell());
  }
}

// The title's last 40 characters, padded with blanks to 40 columns, then a line break.
void DrawTitle(Host& host, const ViewerSettings& settings, std::string_view title) {
  if (title.size() > kTitleWidth) title.remove_prefix(title.size() - kTitleWidth);
  std::string line(title);
  line.append(kTitleWidth - line.size(), ' ');
  line += '\n';
  host.HostGotoXY(settings.PathX, settings.PathY);
  host.HostSetColor(settings.PathColor);
  host.HostPrint(line);
}

// One run of paging over an open, counted file, until the user leaves or asks for a download.
class Pager {
 public:
  Pager(Module& module, pc::TextReader& reader, const ViewerSettings& settings, std::int64_t total,
        const ResumeTable& table)
      : module_(module),
        host_(module.host),
        reader_(reader),
        settings_(settings),
        window_(WindowOf(settings)),
        total_(total),
        table_(table) {}

  // Shows pages until a key leaves or downloads; returns that key's action.
  Action Run() {
    for (;;) {
      const bool full = ShowPage();
      switch (WaitForAction(!full)) {
        case Action::kLeave:
          return Action::kLeave;
        case Action::kDownload:
          return Action::kDownload;
        case Action::kNext:
          ++page_;
          ClearWindow();
          break;
        case Action::kPrevious:
          GoBack();
          break;
        case Action::kIgnore:
          break;
      }
    }
  }

 private:
  // Reads pieces onto the window's rows; true when the page is full, false at the file's end.
  bool ShowPage() {
    PieceBuffer buffer;
    for (;;) {
      const std::size_t length = reader_.ReadPiece(buffer);
      if (length == 0) return false;
      ++shown_;
      host_.HostGotoXY(1, static_cast<int>(window_.first + shown_ - 1));
      host_.HostSetColor(settings_.Color);
      // Printed as a C string would be: up to a zero byte in the piece.
      host_.HostPrint(std::string_view(buffer.data(), ::strnlen(buffer.data(), length)));
      if (shown_ >= window_.length) return true;
    }
  }

  // The share of the file's pieces up to the last one on the screen, truncated. Taken in 64
  // bits, and kept within 0 to 100 should the file have grown since it was counted.
  int PercentShown() const {
    if (total_ <= 0) return 100;
    const std::int64_t through = page_ * window_.length + shown_;
    return static_cast<int>(std::min<std::int64_t>(through * 100 / total_, 100));
  }

  // Draws the indicators, then waits for a key that does something in this state.
  Action WaitForAction(bool at_end) {
    DrawIndicators(at_end ? 100 : PercentShown());
    for (;;) {
      const Action action = ActionOf(ReadKey(module_), at_end);
      if (action == Action::kPrevious && page_ == 0) continue;
      if (action != Action::kIgnore) return action;
    }
  }

  void DrawIndicators(int percent) {
    host_.HostGotoXY(settings_.BarX, settings_.BarY);
    ShowPercent(host_, percent, 100, settings_.BarLength, settings_.ForeChar, settings_.ForeColor,
                settings_.BackChar, settings_.BackColor);
    host_.HostGotoXY(settings_.PercentX, settings_.PercentY);
    host_.HostSetColor(settings_.PercentColor);
    host_.HostPrint(Format("%3d", percent));
    host_.HostSetColor(settings_.PercentSignColor);
    host_.HostPrint("%");
  }

  void ClearWindow() {
    for (std::int64_t row = 0; row < window_.length; ++row) {
      host_.HostGotoXY(1, static_cast<int>(window_.first + row));
      host_.HostSetColor(settings_.Color);
      host_.HostClearEol();
    }
    shown_ = 0;
  }

  // Goes back one page: the reader is placed after the pieces of the pages before it, from the
  // nearest resume point (or the start) on, so the same pieces come as from a full re-read.
  void GoBack() {
    const std::int64_t skip = (page_ - 1) * window_.length;
    if (const ResumeTable::Point* point = table_.Before(skip)) {
      reader_.Seek(point->position);
      reader_.SkipPieces(skip - point->pieces);
    } else {
      reader_.Rewind();
      reader_.SkipPieces(skip);
    }
    --page_;
    ClearWindow();
  }

  Module& module_;
  Host& host_;
  pc::TextReader& reader_;
  const ViewerSettings& settings_;
  const Window window_;
  const std::int64_t total_;
  const ResumeTable& table_;
  std::int64_t page_ = 0;
  std::int64_t shown_ = 0;
};

// The first character of a character setting's text.
char FirstChar(std::string_view text) {
  return text.empty() ? '\0' : text.front();
}

}  // namespace

ViewerSettings TextViewerSettings(const ConfigRecord& config) {
  ViewerSettings settings;
  settings.ViewANSI = std::string(FieldText(config.TVViewANSI));
  settings.FirstLine = config.TVFirstLine;
  settings.LastLine = config.TVLastLine;
  settings.PathX = config.TVPathX;
  settings.PathY = config.TVPathY;
  settings.PathColor = ColorOf(config.TVPathColor);
  settings.Color = ColorOf(config.TVColor);
  settings.PercentX = config.TVPercentX;
  settings.PercentY = config.TVPercentY;
  settings.PercentColor = ColorOf(config.TVPercentColor);
  settings.PercentSignColor = ColorOf(config.TVPercentSignColor);
  settings.BarLength = config.TVBarLength;
  settings.BarX = config.TVBarX;
  settings.BarY = config.TVBarY;
  settings.ForeChar = FirstChar(FieldText(config.TVForeChar));
  settings.ForeColor = ColorOf(config.TVForeColor);
  settings.BackChar = FirstChar(FieldText(config.TVBackChar));
  settings.BackColor = ColorOf(config.TVBackColor);
  return settings;
}

ViewerSettings DirViewerSettings(const ConfigRecord& config) {
  ViewerSettings settings;
  settings.ViewANSI = std::string(FieldText(config.DirViewANSI));
  settings.FirstLine = config.DirFirstLine;
  settings.LastLine = config.DirLastLine;
  settings.PathX = config.DirPathX;
  settings.PathY = config.DirPathY;
  settings.PathColor = ColorOf(config.DirPathColor);
  settings.Color = ColorOf(config.DirColor);
  settings.PercentX = config.DirPercentX;
  settings.PercentY = config.DirPercentY;
  settings.PercentColor = ColorOf(config.DirPercentColor);
  settings.PercentSignColor = ColorOf(config.DirPercentSignColor);
  settings.BarLength = config.DirBarLength;
  settings.BarX = config.DirBarX;
  settings.BarY = config.DirBarY;
  settings.ForeChar = FirstChar(FieldText(config.DirForeChar));
  settings.ForeColor = ColorOf(config.DirForeColor);
  settings.BackChar = FirstChar(FieldText(config.DirBackChar));
  settings.BackColor = ColorOf(config.DirBackColor);
  return settings;
}

// Views `file` under `title` until the user leaves; a download sends the file and starts over.
void RunViewer(Module& module, std::string_view file, std::string_view title,
               const ViewerSettings& settings, bool reading) {
  Host& host = module.host;
  for (;;) {
    ClearDisplay(host);
    std::unique_ptr<pc::TextReader> reader = host.OpenTextRead(file);
    if (!reader) return;
    if (reading) PrintColored(host, kReadingMessage);
    ResumeTable table;
    const bool wheel = reading && module.config.TVShowSpinWheel != 0;
    const std::int64_t total = CountPieces(host, *reader, wheel, table);
    reader->Rewind();
    host.HostMenuFunction(kBackgroundFunction, settings.ViewANSI);
    DrawTitle(host, settings, title);
    Pager pager(module, *reader, settings, total, table);
    if (pager.Run() == Action::kLeave) return;  // the reader closes the file
    ClearDisplay(host);
    const std::string data_line = "/A /F=" + std::string(file) + " /I /N /Q /T ";
    host.HostMenuFunction(kDownloadFunction, data_line);
    reader.reset();
  }
}

void ViewTextFile(Module& module, std::string_view path) {
  RunViewer(module, path, path, TextViewerSettings(module.config), true);
}

}  // namespace kestovar
