/*
 * Decides which paths a caller may view, upload to, or have the node's file system touch. Each
 * check turns the path into its real one, links followed, before comparing it with the configured
 * folders. CallerMayReach and CallerMayUploadTo judge one typed path, which must exist, and word
 * the refusal. CallerReachGuard instead hands back a function that judges each path when asked,
 * including files about to be made.
 */
#include "board/callers/session/caller_access.h"

#include <sys/stat.h>

#include <array>
#include <string_view>

#include "board/charset/text.h"
#include "board/system/system_directory.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

// True when the real `path` lies inside one of `folders` (whose links are followed too).
bool InsideAny(const fs::path& path, const std::vector<fs::path>& folders) {
  std::error_code error;
  for (const auto& folder : folders) {
    // A folder that does not exist sets `error` and is passed over instead of throwing; the next
    // call sets `error` afresh, so one bad folder does not spoil the others.
    const auto real_folder = fs::canonical(folder, error);
    if (!error && LiesIn(path, real_folder)) return true;
  }
  return false;
}

// The folders open to uploads: those BOARD.CFG names, else the upload directory's own.
std::vector<fs::path> UploadFolders(const BoardSettings& settings, const LinuxFileSystem& files) {
  if (!settings.upload_folders.empty()) return settings.upload_folders;
  const auto standard = files.Resolve(settings.upload_directory);
  // With no upload folder named and an upload directory that does not resolve, the list is empty
  // and every upload is refused.
  return standard ? std::vector<fs::path>{*standard} : std::vector<fs::path>{};
}

// The module's own files in the system directory, which it reads (and keeps) on any node.
constexpr std::array<std::string_view, 4> kModuleFiles = {"KESTOVAR.INI", "KESTOVAR.BCF",
                                                          "KESTOVAR.DAT", "VESPRA.ON"};

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  // The length test comes first because the subtraction would wrap round for a text shorter than
  // `end`. For "a.KEY" and ".key", 5 - 4 = 1, so ".KEY" is compared.
  return text.size() >= end.size() && EqualsNoCase(text.substr(text.size() - end.size()), end);
}

std::vector<fs::path> ReachedFolders(const BoardSettings& settings, bool at_sysop_level) {
  std::vector<fs::path> folders = settings.caller_folders;
  if (at_sysop_level) {
    folders.insert(folders.end(), settings.sysop_folders.begin(), settings.sysop_folders.end());
  }
  return folders;
}

// The real path of `path`, which may not exist yet (a file about to be made).
fs::path RealPath(const fs::path& path) {
  std::error_code error;
  // Follows links in the part of the path that exists and appends the rest: new.txt in a folder
  // that is a link to /data/up becomes /data/up/new.txt.
  auto real = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : real;
}

bool IsLink(const fs::path& path) {
  struct stat info {};
  // lstat looks at the link itself, where stat would report its target. A path that does not exist
  // is no link, so a new file can still be made.
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

// Goes by the file's name alone, not its contents or folder. Starts are matched as well as ends,
// so "USERS.DB-wal" is caught along with "USERS.DB".
bool IsSecretFile(const fs::path& path) {
  const std::string name = path.filename().string();
  static constexpr std::string_view kSecretEnds[] = {".key", "_key",  ".pem",   ".p12",
                                                     ".pfx", ".kdbx", ".secret"};
  static constexpr std::string_view kSecretStarts[] = {"USERS.DB",   "id_rsa", "id_ecdsa",
                                                       "id_ed25519", "id_dsa", "ssh_host_"};
  for (const auto end : kSecretEnds)
    if (EndsWithNoCase(name, end)) return true;
  for (const auto start : kSecretStarts)
    if (StartsWithNoCase(name, start)) return true;
  return false;
}

ReachGuard CallerReachGuard(const BoardSettings& settings, const fs::path& system_directory,
                            const fs::path& node_folder, std::function<bool()> at_sysop_level,
                            std::function<void(const fs::path&)> refused) {
  // The settings, upload folders and both directories are fixed when the guard is made; the sysop
  // level is asked again at each check, so a change during the call counts at once.
  return [settings, uploads = UploadFolders(settings, LinuxFileSystem(settings.drives)),
          system_directory = RealPath(system_directory), node_folder = RealPath(node_folder),
          at_sysop_level = std::move(at_sysop_level),
          refused = std::move(refused)](const fs::path& path, bool change) {
    const fs::path real = RealPath(path);
    const bool sysop = at_sysop_level();
    const auto allowed = [&] {
      // Comes before every allowance, so not even the node's own folder opens a secret file. The
      // link test needs `path` as given, because `real` has its links already resolved.
      if (IsSecretFile(real) || (change && IsLink(path))) return false;
      if (LiesIn(real, node_folder)) return true;
      // The parent must be the system directory itself: a file of the same name in a folder below
      // it does not count.
      if (real.parent_path() == system_directory) {
        for (const auto name : kModuleFiles)
          if (EqualsNoCase(real.filename().string(), name)) return true;
      }
      // Covers reading and changing alike, so it has to stand before the line that ends the matter
      // for changes.
      if (sysop && InsideAny(real, settings.sysop_folders)) return true;
      // From here on only reading is left, so the caller and upload folders are never opened to
      // changes by this guard.
      if (change) return false;
      return InsideAny(real, settings.caller_folders) || InsideAny(real, uploads);
    }();
    if (!allowed) refused(path);
    return allowed;
  };
}

std::optional<fs::path> CallerMayUploadTo(const BoardSettings& settings,
                                          const LinuxFileSystem& files, std::string_view typed,
                                          std::string& refusal) {
  const auto resolved = files.Resolve(typed);
  std::error_code error;
  const auto real = resolved ? fs::canonical(*resolved, error) : fs::path();
  // `resolved` is tested first, since `real` is empty without it. A file in place of a folder gets
  // the same answer as a missing one.
  if (!resolved || error || !fs::is_directory(real, error)) {
    refusal = "There is no such upload folder.";
    return std::nullopt;
  }
  // Compares the real folder, so a link inside an upload folder that leads elsewhere is refused.
  if (!InsideAny(real, UploadFolders(settings, files))) {
    refusal = "That is outside the folders open to uploads.";
    return std::nullopt;
  }
  return real;
}

std::optional<fs::path> CallerMayReach(const BoardSettings& settings, const LinuxFileSystem& files,
                                       std::string_view typed, CallerTarget target,
                                       bool at_sysop_level, std::string& refusal) {
  const auto resolved = files.Resolve(typed);
  std::error_code error;
  const auto real = resolved ? fs::canonical(*resolved, error) : fs::path();
  if (!resolved || error) {
    refusal = target == CallerTarget::kFile ? "There is no such file." : "There is no such folder.";
    return std::nullopt;
  }
  // A secret file gets the same words as one outside the folders.
  if (!InsideAny(real, ReachedFolders(settings, at_sysop_level)) || IsSecretFile(real)) {
    refusal = "That is outside the folders open to callers.";
    return std::nullopt;
  }
  const bool is_folder = fs::is_directory(real, error);
  // Asked only once the path is known to be within reach. A device, pipe or socket is neither a
  // folder nor a regular file, and is refused here too.
  if (target == CallerTarget::kFile && (is_folder || !fs::is_regular_file(real, error))) {
    refusal = "That is not a file.";
    return std::nullopt;
  }
  if (target == CallerTarget::kFolder && !is_folder) {
    refusal = "That is not a folder.";
    return std::nullopt;
  }
  // The caller gets the path that was checked, not the one typed.
  return real;
}

}  // namespace kestovar::board
