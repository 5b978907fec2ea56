// The module's entry: the mode word picks one of five runs, each ending in the host's ordinary
// or resident way; and the two hooks the resident mode registers.
#include "entry/entry.h"

#include <array>
#include <string>
#include <string_view>

#include "config/config_loader.h"
#include "console/colour_print.h"
#include "console/key_input.h"
#include "sysop/sysop_screen.h"
#include "viewer/directory_listing.h"
#include "viewer/text_viewer.h"

namespace kestovar {
namespace {

constexpr std::string_view kFileMissing = "\n\n@X0FF@X07ile does not @X0FE@X07xist !";
constexpr std::string_view kNothingEntered = "\n\n@X0FN@X07othing @X0FE@X07ntered !";
constexpr std::string_view kShellCommand = "*N*Q*X*!*C";

enum class Mode { kOff, kView, kDirectory, kRun, kResident };

struct ModeWord {
  std::string_view word;
  Mode mode;
};

// The mode words, matched case-sensitively as whole words; any other word is resident.
constexpr std::array<ModeWord, 9> kModeWords{{
    {"off", Mode::kOff},
    {"OFF", Mode::kOff},
    {"Off", Mode::kOff},
    {"v", Mode::kView},
    {"V", Mode::kView},
    {"d", Mode::kDirectory},
    {"D", Mode::kDirectory},
    {"run", Mode::kRun},
    {"RUN", Mode::kRun},
}};

// Element i of the argument vector, or nullptr when the host did not supply it.
const char* Element(int argc, const char* const* argv, int i) {
  if (argv == nullptr || i >= argc) return nullptr;
  return argv[i];
}

Mode ModeOf(const char* word) {
  if (word == nullptr) return Mode::kResident;
  for (const ModeWord& entry : kModeWords) {
    if (entry.word == word) return entry.mode;
  }
  return Mode::kResident;
}

Module& ModuleOf(void* context) {
  return *static_cast<Module*>(context);
}

std::uint16_t CallCursorKeyHook(void* context, std::uint16_t key) {
  return CursorKeyHook(ModuleOf(context), key);
}
std::uint16_t CallShellKeyHook(void* context, std::uint16_t key) {
  return ShellKeyHook(ModuleOf(context), key);
}
std::uint16_t CallMenuKeyHook(void* context, std::uint16_t key) {
  return MenuKeyHook(ModuleOf(context), key);
}

void Register(Module& module, std::string_view name, std::uint16_t (*call)(void*, std::uint16_t)) {
  module.host.HostInstallHandler(kLocalKeyboardHook, KeyHook{name, call}, &module);
}

// Reads the two settings the hooks need straight from the INI text: InterceptDosshell, and,
// when the shell key is taken over, DosshellANSI, so that the configured screen is shown even
// before the sysop screen has loaded the whole configuration.
void ReadResidentSettings(Module& module) {
  Host& host = module.host;
  const std::string path = host.HostSysPath() + "KESTOVAR.INI";
  char value[5]{};
  host.HostIniRead(path, "InterceptDosshell", value);
  module.config.InterceptDosshell = FieldText(value) == "Yes" ? 1 : 0;
  if (module.config.InterceptDosshell == 1) {
    host.HostIniRead(path, "DosshellANSI", module.config.DosshellANSI);
  }
}

[[noreturn]] void ViewMode(Module& module, const char* path) {
  LoadConfig(module);
  Register(module, "CursorKeyHook", CallCursorKeyHook);
  if (path == nullptr || !module.host.FileExists(path)) {
    PrintColored(module.host, kFileMissing);
  } else {
    ViewTextFile(module, path);
  }
  module.host.HostExit();
}

[[noreturn]] void DirectoryMode(Module& module, const char* path) {
  LoadConfig(module);
  Register(module, "CursorKeyHook", CallCursorKeyHook);
  if (path == nullptr || *path == '\0') {
    PrintColored(module.host, kNothingEntered);
  } else {
    ViewDirectory(module, path);
  }
  module.host.HostExit();
}

[[noreturn]] void RunMode(Module& module) {
  Register(module, "CursorKeyHook", CallCursorKeyHook);
  SysopScreen(module);
  module.host.HostExit();
}

[[noreturn]] void ResidentMode(Module& module) {
  ReadResidentSettings(module);
  Register(module, "CursorKeyHook", CallCursorKeyHook);
  if (module.config.InterceptDosshell == 1) Register(module, "ShellKeyHook", CallShellKeyHook);
  Register(module, "MenuKeyHook", CallMenuKeyHook);
  module.host.HostStayResident();
}

}  // namespace

void ModuleMain(Module& module, int argc, const char* const* argv) {
  switch (ModeOf(Element(argc, argv, 1))) {
    case Mode::kOff:
      module.host.HostExit();
    case Mode::kView:
      ViewMode(module, Element(argc, argv, 2));
    case Mode::kDirectory:
      DirectoryMode(module, Element(argc, argv, 2));
    case Mode::kRun:
      RunMode(module);
    case Mode::kResident:
      break;
  }
  ResidentMode(module);
}

// The DOS-shell key: shows the configured screen, runs the host's shell function and stuffs the
// Enter it waits for.
std::uint16_t ShellKeyHook(Module& module, std::uint16_t key) {
  if (key != key::kAltJ) return 0;
  module.host.HostMenuFunction(5, FieldText(module.config.DosshellANSI));
  module.host.HostMenuFunction(7, kShellCommand);
  StuffKey(module.host, 0x0D);
  return 1;
}

// The sysop-screen key. While a sysop screen this instance opened is still open, the key is
// taken and ignored: no second screen opens inside the first.
std::uint16_t MenuKeyHook(Module& module, std::uint16_t key) {
  if (key != key::kAltX) return 0;
  if (module.sysop.open) return 1;
  SysopScreen(module);
  return 1;
}

}  // namespace kestovar
