#pragma once
// The web way in's TLS files of BOARD.CFG (WebCertificate, WebKey) as the settings check them:
// both or neither, and a private key that only its owner (and its group) may read. serve reads
// them itself when it starts; `kestovar --check` looks at them as the user who runs it.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "board/system/board_settings.h"

namespace kestovar::board {

// The line of the one file given when the other is not; nothing when both or neither are.
std::optional<SettingProblem> WebTlsHalfGiven(const WebTlsFiles& files);

// What is wrong with a private key file of `mode` (its permission bits): empty when others (not
// its owner, not its group) may neither read nor write it.
std::string KeyFileRightsProblem(mode_t mode, const std::filesystem::path& file);

// The files as this user finds them: missing, not a file, a key others may read. A file this
// user may not look at is no finding (serve, started as root, reads it before it drops root).
std::vector<SettingProblem> CheckWebTlsFiles(const WebTlsFiles& files);

}  // namespace kestovar::board
