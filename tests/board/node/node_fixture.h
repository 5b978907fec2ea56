#pragma once
// A node over a scripted console and a copy of the shipped system directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "board/functions/menu_functions.h"
#include "board/node/node.h"
#include "fake_console.h"

namespace kestovar::board::testing {

class NodeTest : public ::testing::Test {
 protected:
  NodeTest() : sys_(dir_.path() / "sys") {
    std::filesystem::copy(KESTOVAR_SOURCE_SYSDIR, sys_, std::filesystem::copy_options::recursive);
  }

  Node& MakeNode(UserRow user = {"Sysop", 100, 0, 0, "2026-12-22"}, UserStore* store = nullptr,
                 TraceWriter* trace = nullptr) {
    NodeSetup setup = SetupFor(std::move(user), store);
    setup.trace = trace;
    node_.reset();
    node_ = std::make_unique<Node>(console_, std::move(setup));
    return *node_;
  }
  // The setup of node `node_number` on this system directory.
  NodeSetup SetupFor(UserRow user, UserStore* store, std::int16_t node_number = 1) const {
    NodeSetup setup;
    setup.menu_functions = RunMenuFunction;
    setup.system_directory = sys_;
    setup.node_number = node_number;
    std::string error;
    setup.settings = *LoadBoardSettings(sys_, error);
    setup.users = store;
    setup.user = std::move(user);
    setup.shell = "/bin/true";  // function 7 must not wait for a sysop
    setup.stop = &stop_;
    return setup;
  }

  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(sys_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::filesystem::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Log() const { return Read(sys_ / "ACTIVITY.LOG"); }
  // Every row of the node's screen, joined with line breaks.
  std::string ScreenText() {
    std::string text;
    for (int row = 1; row <= ScreenModel::kRows; ++row) text += node_->screen().RowText(row) + "\n";
    return text;
  }

  TempDir dir_;
  std::filesystem::path sys_;
  volatile std::sig_atomic_t stop_ = 0;  // what the board's signal handler would set
  FakeConsole console_;
  std::unique_ptr<Node> node_;
};

}  // namespace kestovar::board::testing
