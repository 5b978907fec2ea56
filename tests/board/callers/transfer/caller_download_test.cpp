// Function 32 on a caller's node, with the real rz on the caller's side: the file arrives whole,
// the kilobytes are counted from what was sent, and the progress screen is shown on the local
// console alone.
#include "board/callers/session/caller_download.h"

#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "board/callers/telnet/telnet_connection.h"
#include "board/callers/transfer/send_files.h"
#include "board/charset/text.h"
#include "board/node/node.h"
#include "board/screen/ansi_interpreter.h"
#include "host/bytes.h"
#include "tests/board/callers/transfer/caller_side.h"
#include "tests/board/platform/temp_dir.h"

namespace kestovar::board {
namespace {

using kestovar::testing::CallerSide;
using kestovar::testing::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;

// A sysop's terminal at the node: what it shows, and the screen as it stood half-way through.
class WatchingConsole : public NodeConsole {
 public:
  bool WaitReadable(std::chrono::microseconds) override { return false; }
  std::string ReadAvailable() override { return {}; }
  void Write(std::string_view bytes) override {
    ansi_.Write(bytes);
    const std::string rows = Rows();
    if (rows.find("Bytes:") != std::string::npos && rows.find(" 0 of") == std::string::npos &&
        rows.find("100%") == std::string::npos) {
      half_way_ = rows;
    }
  }
  void Suspend() override {}
  void Resume() override {}
  std::string Rows() const {
    std::string text;
    for (int row = 1; row <= ScreenModel::kRows; ++row) text += shown_.RowText(row) + "\n";
    return Cp437ToUtf8(text);
  }
  const std::string& half_way() const { return half_way_; }

 private:
  ScreenModel shown_;
  AnsiInterpreter ansi_{shown_};
  std::string half_way_;
};

class CallerDownloadTest : public ::testing::Test {
 protected:
  CallerDownloadTest() {
    dir_.MakeDir("sys/files");
    dir_.MakeDir("caller");
  }

  Node& MakeNode() {
    NodeSetup setup;
    setup.system_directory = dir_ / "sys";
    setup.settings.drives.roots['D'] = dir_ / "sys/files";
    setup.settings.caller_folders = {dir_ / "sys/files"};
    setup.settings.levels = {{10, 60, 30000}};
    setup.user = {"Ann", 10, 0, 0, "2026-12-24"};
    node_ = std::make_unique<Node>(CallerChannel{.connection = &connection_,
                                                 .charset = ScreenChannel::Charset::kCp437,
                                                 .caller_connection = &connection_},
                                   std::move(setup));
    node_->AttachLocal(sysop_, ScreenChannel::Charset::kCp437);
    return *node_;
  }
  std::int32_t Downloaded() {
    return GetInt32(node_->HostUser(), user_record::kKilobytesDownloaded);
  }
  std::string Log() const { return dir_.Read("sys/ACTIVITY.LOG"); }

  struct SocketPair {
    int ends[2] = {-1, -1};
    SocketPair() {
      if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
    }
  };

  TempDir dir_;
  SocketPair sockets_;
  int caller_socket_ = sockets_.ends[1];
  TelnetConnection connection_{sockets_.ends[0]};
  WatchingConsole sysop_;
  std::unique_ptr<Node> node_;
};

const std::vector<std::string> kReceive = {"rz", "--zmodem", "--binary", "--restricted"};

TEST_F(CallerDownloadTest, TheFileArrivesIsCountedAndItsProgressIsShownToTheSysopAlone) {
  std::string data(25'000'000, '\xff');
  for (std::size_t i = 0; i < data.size(); i += 7) data[i] = (i / 7) % 2 ? '\r' : '\0';
  dir_.Write("sys/files/BIG.BIN", data);
  Node& node = MakeNode();
  CallerSide caller(caller_socket_, kReceive, dir_ / "caller");

  ASSERT_EQ(CallerDownload(node, "/A /F=D:\\BIG.BIN /I /N /Q /T "), 1) << Log();
  EXPECT_EQ(caller.Finish(), 0);
  EXPECT_TRUE(dir_.Read("caller/BIG.BIN") == data) << "the caller got the file exactly";
  EXPECT_EQ(Downloaded(), DownloadKilobytes(data.size()));
  EXPECT_THAT(Log(), HasSubstr("BIG.BIN: 25000000 bytes, done, "));
  const std::string& progress = sysop_.half_way();
  EXPECT_THAT(progress, HasSubstr("Sending 1 file(s) by ZMODEM"));
  EXPECT_THAT(progress, HasSubstr("File:       BIG.BIN"));
  EXPECT_THAT(progress, HasSubstr(" of 25000000"));
  EXPECT_THAT(progress, HasSubstr("KB/s"));
  EXPECT_THAT(progress, HasSubstr("Time left:"));
  node.Render();
  EXPECT_THAT(sysop_.Rows(), HasSubstr("BIG.BIN  25000000 bytes sent")) << "the summary after:\n"
                                                                        << sysop_.Rows();
}

// What went out is the caller's, confirmed or not: a caller does not get a file for free by
// hanging up before the end.
TEST_F(CallerDownloadTest, AFileCutShortCountsWhatWentOutAndGivesTheRestBack) {
  dir_.Write("sys/files/BIG.BIN", std::string(20'000'000, 'x'));
  Node& node = MakeNode();
  CallerSide caller(caller_socket_, kReceive, dir_ / "caller", 2'000'000);
  try {
    CallerDownload(node, "/F=D:\\BIG.BIN");
  } catch (const SessionStopped&) {
    // The caller is gone: the session ends at the next output.
  }
  caller.Finish();
  EXPECT_GE(Downloaded(), 2'000'000 / 1024);   // at least what the caller took in
  EXPECT_LT(Downloaded(), 20'000'000 / 1024);  // the rest given back to the day
  EXPECT_THAT(Log(), HasSubstr("bytes, the caller dropped"));
  EXPECT_THAT(Log(), Not(HasSubstr("BIG.BIN: 0 bytes")));
}

}  // namespace
}  // namespace kestovar::board
