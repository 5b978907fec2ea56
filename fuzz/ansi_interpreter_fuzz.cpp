// The ANSI interpreter over arbitrary bytes, written in two pieces split where the input says:
// the cursor always stays on the screen and the screen model stays whole.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "board/screen/ansi_interpreter.h"
#include "board/screen/screen_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kestovar::board::ScreenModel model;
  kestovar::board::AnsiInterpreter interpreter(model);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);
  interpreter.Write(bytes.substr(0, split));
  interpreter.Write(bytes.substr(split));
  if (model.row() < 1 || model.row() > kestovar::board::ScreenModel::kRows) __builtin_trap();
  if (model.column() < 1 || model.column() > kestovar::board::ScreenModel::kColumns + 1) {
    __builtin_trap();
  }
  return 0;
}
