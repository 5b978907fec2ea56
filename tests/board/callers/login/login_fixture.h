#pragma once
// A user store for login tests, and the dialog run on it with a log kept in memory.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "board/auth/password_hash.h"
#include "board/callers/login/login_dialog.h"
#include "tests/board/platform/temp_dir.h"

namespace kestovar::board {

// A system directory's user store with Ann (password "open sesame", charset cp437), Nopass
// (no password) and a user whose name holds a terminal sequence.
struct Board {
  testing::TempDir dir;
  std::string error;
  std::optional<UserStore> users = UserStore::Open(dir.path() / kUserDatabaseFile, error);
  std::vector<std::string> log;
  std::chrono::milliseconds idle{250};
  std::string config;  // more lines of BOARD.CFG
  LoginGate* gate = nullptr;
  std::optional<std::chrono::steady_clock::time_point> deadline;

  Board() {
    const auto hash = HashPassword("open sesame");
    EXPECT_TRUE(users && hash) << error;
    EXPECT_TRUE(users->Add("Ann", 20, hash, LocalDay(), error)) << error;
    EXPECT_TRUE(users->SetCharset("Ann", UserCharset::kCp437, error)) << error;
    EXPECT_TRUE(users->Add("Nopass", 20, std::nullopt, LocalDay(), error)) << error;
    EXPECT_TRUE(users->Add("Eve\x1b[2J", 20, hash, LocalDay(), error)) << error;
  }

  LoginResult Login(LineIo& caller, bool new_callers = false) {
    // As BOARD.CFG says it.
    const auto board = ParseBoardSettings(
        std::string("NewUserLevel = 7\n") + (new_callers ? "NewCallers = Yes\n" : "") + config,
        "BOARD.CFG", dir.path(), error);
    EXPECT_TRUE(board) << error;
    LoginSettings settings = LoginSettingsOf(board.value_or(BoardSettings{}));
    settings.idle = idle;
    settings.gate = gate;
    if (deadline) settings.deadline = *deadline;
    return RunLoginDialog(caller, *users, settings,
                          [this](std::string_view line) { log.emplace_back(line); });
  }

  std::string AllLog() const {
    std::string all;
    for (const auto& line : log) all += line + "\n";
    return all;
  }
};

}  // namespace kestovar::board
