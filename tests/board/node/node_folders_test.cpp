// Nodes on one system directory: each has a work folder of its own, nodes/N, reached through the
// drive table's N:, so that work files such as the directory listing are never shared.
#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board/functions/menu_functions.h"
#include "board/node/node.h"
#include "board/system/system_directory.h"
#include "fake_console.h"

namespace kestovar::board::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kNodes = 8;
constexpr int kFilesEach = 60;
constexpr int kRounds = 3;

// The name of file `index` in node `node`'s directory: the node's number is in every name.
std::string FileName(int node, int index) {
  // The longest name made here, N8F059.TXT, takes 10 characters and a terminator, so 16 is enough;
  // snprintf would silently cut a longer one, and two files could then share a name.
  char name[16];
  std::snprintf(name, sizeof name, "N%dF%03d.TXT", node, index);
  return name;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class NodeFoldersTest : public ::testing::Test {
 protected:
  NodeFoldersTest() : sys_(dir_.path() / "sys") {
    fs::copy(KESTOVAR_SOURCE_SYSDIR, sys_, fs::copy_options::recursive);
  }

  NodeSetup SetupOf(int node) {
    NodeSetup setup;
    setup.menu_functions = RunMenuFunction;
    setup.system_directory = sys_;
    setup.node_number = static_cast<std::int16_t>(node);
    std::string error;
    setup.settings = *LoadBoardSettings(sys_, error);
    EXPECT_TRUE(PrepareNodeFolders(sys_, setup.node_number, setup.settings, error)) << error;
    setup.user = {"Sysop", 100, 0, 0, "2026-12-22"};
    return setup;
  }

  // Declared before sys_, whose initializer asks it for the path.
  TempDir dir_;
  fs::path sys_;
};

TEST_F(NodeFoldersTest, EightNodesListingAtOnceSeeOnlyTheirOwnEntries) {
  for (int node = 1; node <= kNodes; ++node) {
    const fs::path listed = sys_ / "files" / ("LIST" + std::to_string(node));
    fs::create_directories(listed);
    for (int i = 0; i < kFilesEach; ++i) std::ofstream(listed / FileName(node, i)) << "x";
  }
  // Slot 0 stays empty: node numbers start at 1 and index directly.
  std::vector<std::string> shown(kNodes + 1);
  std::vector<std::string> listing(kNodes + 1);
  std::barrier start(kNodes);
  std::vector<std::jthread> nodes;
  for (int number = 1; number <= kNodes; ++number) {
    nodes.emplace_back([&, number] {
      FakeConsole console;
      Node node(console, SetupOf(number));
      for (int round = 0; round < kRounds; ++round) {
        console.Type("q");  // leaves the viewer at its first page
        // Every node is built by now, so the first listings run side by side instead of being
        // spread out by the set-up.
        if (round == 0) start.arrive_and_wait();
        node.RunModule({"d", "D:\\LIST" + std::to_string(number)});
      }
      // Each thread writes only the two elements of its own number, so no lock is needed.
      shown[number] = console.written();
      listing[number] = Read(sys_ / "nodes" / std::to_string(number) / "DIRLIST.TMP");
    });
  }
  // Destroying a jthread joins it, and the vectors may be read only after that.
  nodes.clear();

  for (int node = 1; node <= kNodes; ++node) {
    SCOPED_TRACE("node " + std::to_string(node));
    // The viewer was left at its first page, so only the name prefix is looked for on the screen,
    // while the listing file must hold all 60 names.
    EXPECT_NE(shown[node].find("N" + std::to_string(node) + "F"), std::string::npos);
    for (int i = 0; i < kFilesEach; ++i)
      EXPECT_NE(listing[node].find(FileName(node, i)), std::string::npos) << FileName(node, i);
    for (int other = 1; other <= kNodes; ++other) {
      if (other == node) continue;
      const std::string foreign = "N" + std::to_string(other) + "F";
      EXPECT_EQ(shown[node].find(foreign), std::string::npos) << "shows node " << other;
      EXPECT_EQ(listing[node].find(foreign), std::string::npos) << "lists node " << other;
    }
  }
}

// The entries a listing shows and the count at its end: "N Entries Found.".
struct ListingCount {
  int shown = 0;
  // Stays -1 when the listing has no total line, which no number of shown entries can equal.
  int counted = -1;
};

ListingCount CountsOf(const std::string& listing) {
  ListingCount count;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(" Entries Found.") != std::string::npos) {
      // stoi reads the number that starts the line and stops at the space, so "12 Entries Found."
      // gives 12.
      count.counted = std::stoi(line);
    } else if (line.size() > 1) {
      // An empty CRLF line comes out of getline as a lone carriage return, so one character is not
      // yet an entry.
      ++count.shown;
    }
  }
  return count;
}

TEST_F(NodeFoldersTest, TheListingOfTheSystemDirectoryCountsWhatItShows) {
  FakeConsole console;
  Node node(console, SetupOf(1));
  console.Type("q");
  node.RunModule({"d", "S:\\"});
  const auto count = CountsOf(Read(sys_ / "nodes" / "1" / "DIRLIST.TMP"));
  // Without this, an empty listing with a total of 0 would pass the comparison below.
  EXPECT_GT(count.shown, 10);
  EXPECT_EQ(count.counted, count.shown);
}

// A system directory made before node folders existed lists into S:\DIRLIST.TMP, as it did.
TEST_F(NodeFoldersTest, ASystemDirectoryWithTheOlderSettingsKeepsWorking) {
  std::string board = Read(sys_ / "BOARD.CFG");
  // Should the shipped file no longer hold this drive line, find gives npos and erase throws, so
  // the test cannot pass on unchanged settings.
  board.erase(board.find("Drive = N:"), std::string("Drive = N: nodes/%N").size());
  std::ofstream(sys_ / "BOARD.CFG", std::ios::binary) << board;
  std::string ini = Read(sys_ / "KESTOVAR.INI");
  ini.replace(ini.find("N:\\DIRLIST.TMP"), 2, "S:");
  std::ofstream(sys_ / "KESTOVAR.INI", std::ios::binary) << ini;

  FakeConsole console;
  // SetupOf loads the board settings, so the drive had to go from BOARD.CFG before this.
  Node node(console, SetupOf(1));
  console.Type("q");
  EXPECT_EQ(node.RunModule({"d", "S:\\PEX"}), 0);
  EXPECT_NE(Read(sys_ / "DIRLIST.TMP").find("HELLO"), std::string::npos);
  EXPECT_NE(console.written().find("HELLO"), std::string::npos);
}

}  // namespace
}  // namespace kestovar::board::testing
