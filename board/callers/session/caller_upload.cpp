#include "board/callers/session/caller_upload.h"

#include <filesystem>
#include <string>

#include "board/callers/session/caller_access.h"
#include "board/callers/session/caller_session.h"
#include "board/callers/session/transfer_screen.h"
#include "board/callers/transfer/receive_files.h"
#include "board/charset/quoted.h"
#include "board/charset/text.h"
#include "board/functions/data_line.h"
#include "board/functions/menu_function_text.h"
#include "board/functions/upload.h"
#include "board/node/node_view.h"
#include "host/format.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

// The upload directory the data line names (the standard one when it names none), when the
// caller may upload there; else said and logged.
std::optional<fs::path> UploadDirectory(NodeView& node, const std::string& typed) {
  const std::string directory = typed.empty() ? node.settings().upload_directory : typed;
  std::string refusal;
  auto real = CallerMayUploadTo(node.settings(), node.files(), directory, refusal);
  if (!real) {
    node.Log("Upload for a caller: \"" + ShownName(directory) + "\" refused: " + refusal);
    Say(node, "\n\n" + refusal + "\n");
  }
  return real;
}

// The name a file is shown and logged under (PC bytes).
std::string NameOf(const FileOutcome& file) {
  return file.pc_name.empty() ? ShownName(file.path.filename().string()) : file.pc_name;
}

// One log line per file, before anything is shown: a caller who dropped ends the session at the
// next output.
void LogFiles(NodeView& node, const TransferResult& result, const TransferScreen& screen) {
  for (const auto& file : result.files) {
    const std::string rate = RateText(screen.RateOf(file.path.filename().string()));
    const auto bytes = static_cast<unsigned long long>(file.bytes);
    if (file.done) {
      node.Log("Upload received " + file.path.string() + Format(": %llu bytes, done, ", bytes) +
               rate);
    } else {
      node.Log("Upload received \"" + QuotedForTerminal(Cp437ToUtf8(NameOf(file))) +
               "\": 0 bytes, " + file.reason + ", " + rate);
    }
  }
}

// The caller's line for one file; the description asked for a file kept.
void Summarize(NodeView& node, const FileOutcome& file, const fs::path& directory,
               const TransferScreen& screen, bool describe) {
  const std::string name = ShownName(Cp437ToUtf8(NameOf(file)));
  if (!file.done) {
    SayLine(node, name, "  not kept: " + file.reason);
    return;
  }
  SayLine(node, name,
          Format("  %llu bytes received, ", static_cast<unsigned long long>(file.bytes)) +
              RateText(screen.RateOf(file.path.filename().string())));
  if (!describe) return;
  Say(node, "\n  Description: ");
  AddFileDescription(directory, file.pc_name, node.ReadLine(kFileDescriptionLength, false));
}

}  // namespace

int CallerUpload(NodeView& node, std::string_view data) {
  auto* connection = TransferConnection(node, "Upload for a caller");
  if (connection == nullptr) return 0;
  const auto [typed, describe] = ParseUploadLine(data);
  const auto directory = UploadDirectory(node, typed);
  if (!directory) return 0;
  Say(node, "\n\nReceiving by ZMODEM: start your program's upload now (five Ctrl-X cancel).\n");
  TransferScreen screen(node, "Receiving files by ZMODEM");
  const TransferResult result =
      ReceiveFiles(*connection,
                   {CallFolder(node.system_directory(), node.node_number()), *directory,
                    node.settings().zmodem_receive},
                   screen.Hooks());
  screen.Release();
  if (!result.error.empty()) node.Log("Upload for a caller: " + result.error);
  LogFiles(node, result, screen);
  Say(node, "\f");
  int kept = 0;
  for (const auto& file : result.files) {
    Summarize(node, file, *directory, screen, describe);
    if (file.done) ++kept;
  }
  if (result.files.empty()) SayLine(node, "No file was received.");
  return kept > 0 ? 1 : 0;
}

}  // namespace kestovar::board
