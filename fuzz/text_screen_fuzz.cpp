// Arbitrary bytes as a text screen of menu function 5, against a plain model: the shown part
// leaves out a SAUCE record at the end (and the comment block just before it when the record
// counts one) and ends before the first Ctrl-Z. The screen read from a file shows the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "board/system/text_screen.h"
#include "fuzz/temp_file.h"

namespace {

// The shown part by the rule above, taken apart step by step.
std::string_view ModelShownPart(std::string_view file) {
  constexpr std::size_t kRecord = 128;
  if (file.size() >= kRecord && file.compare(file.size() - kRecord, 7, "SAUCE00") == 0) {
    const std::size_t record = file.size() - kRecord;
    const std::size_t comment_lines = static_cast<unsigned char>(file[record + 104]);
    const std::size_t comments = 5 + 64 * comment_lines;
    const bool has_block =
        comment_lines > 0 && record >= comments && file.compare(record - comments, 5, "COMNT") == 0;
    file = file.substr(0, has_block ? record - comments : record);
  }
  const std::size_t ctrl_z = file.find('\x1a');
  return ctrl_z == std::string_view::npos ? file : file.substr(0, ctrl_z);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  const std::string_view shown = kestovar::board::ShownPartOfScreen(file);
  if (shown.data() != file.data() || shown != ModelShownPart(file)) __builtin_trap();

  const auto read = [&] {
    const kestovar::fuzz::TempFile on_disk(file);
    return kestovar::board::ReadTextScreen(on_disk.path());
  }();
  // An empty file gives nothing to show, as an unreadable one does.
  if (size == 0 ? read.has_value() : (!read || *read != file)) __builtin_trap();
  return 0;
}
