// Transfers with the real lrzsz on both sides: the board's function over a TelnetConnection on
// one end of a socket pair, the caller's rz or sz behind a small telnet client on the other.
#include <sys/socket.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "board/callers/telnet/telnet_connection.h"
#include "board/callers/transfer/receive_files.h"
#include "board/callers/transfer/send_files.h"
#include "board/system/board_settings.h"
#include "tests/board/callers/transfer/caller_side.h"
#include "tests/board/platform/temp_dir.h"

namespace kestovar::board {
namespace {

using kestovar::testing::CallerSide;
using kestovar::testing::SortedNames;
using kestovar::testing::TempDir;
using ::testing::ElementsAre;

// Random bytes broken by what a telnet layer could spoil: long runs of FFh, CR NUL, CR LF.
std::string AwkwardBytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes;
  while (bytes.size() < size) {
    for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(random()));
    bytes.append(700, '\xff');
    for (int i = 0; i < 200; ++i) bytes.append(i % 2 ? std::string("\r\0", 2) : "\r\n");
    bytes.append("\r\xff\r\xff\xff\r");
  }
  bytes.resize(size);
  return bytes;
}

// Where two byte strings first differ (their common length when one is a prefix), or npos; a
// failure then names an offset rather than megabytes.
std::size_t FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return std::string::npos;
  const auto [at, ignored] = std::mismatch(
      a.begin(), a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())), b.begin());
  return static_cast<std::size_t>(at - a.begin());
}

struct SocketPair {
  int board = -1;
  int caller = -1;
  SocketPair() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
    board = ends[0];
    caller = ends[1];
  }
};

// The size of the largest file in `folder` (0 when there is none).
std::uintmax_t LargestFileSize(const std::filesystem::path& folder) {
  std::uintmax_t largest = 0;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
    const std::uintmax_t size = entry.file_size(failed);
    if (!failed) largest = std::max(largest, size);
  }
  return largest;
}

// The board's child processes are all reaped once a transfer returns.
bool NoChildLeft() {
  return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

const BoardSettings kSettings;
const std::vector<std::string> kCallerReceives = {"rz", "--zmodem", "--binary", "--restricted"};

struct Call {
  SocketPair sockets;
  TelnetConnection board{sockets.board};
  std::vector<std::string> log;
  std::vector<TransferProgress> progress;
  bool stop = false;  // the board is closing
  TransferHooks hooks{[this](std::string_view line) { log.emplace_back(line); },
                      [this](const TransferProgress& p) { progress.push_back(p); },
                      [this] { return stop; },
                      {}};
};

TEST(SendFiles, FilesArriveExactlyAndAreCounted) {
  TempDir dir;
  const std::string big = AwkwardBytes(3'000'000);
  const auto first = dir.Write("board/AWKWARD.BIN", big);
  const auto second = dir.Write("board/SMALL.TXT", std::string("a\r\nb\r\0c\xff\0", 9));
  dir.MakeDir("caller");
  Call call;
  CallerSide caller(call.sockets.caller, kCallerReceives, dir / "caller");

  const TransferResult result =
      SendFiles(call.board, {{first, second}, 10'000, kSettings.zmodem_send}, call.hooks);
  EXPECT_EQ(caller.Finish(), 0);

  ASSERT_EQ(result.files.size(), 2u);
  for (const auto& file : result.files) EXPECT_TRUE(file.done) << file.path << file.reason;
  EXPECT_EQ(result.files[0].bytes, big.size());
  EXPECT_EQ(result.bytes_sent, big.size() + 9);
  EXPECT_FALSE(result.caller_dropped);
  EXPECT_EQ(FirstDifference(dir.Read("caller/AWKWARD.BIN"), big), std::string::npos);
  EXPECT_EQ(dir.Read("caller/SMALL.TXT"), std::string("a\r\nb\r\0c\xff\0", 9));
  // BINARY was asked for both ways, and the channel folds CR forms again afterwards.
  EXPECT_EQ(caller.binary_requests(), 2);
  EXPECT_FALSE(call.board.channel().raw_data());
  ASSERT_FALSE(call.progress.empty());
  EXPECT_EQ(call.progress.back().file, "SMALL.TXT");
  EXPECT_EQ(call.progress.back().bytes, 9u);
  EXPECT_GT(call.progress.back().bytes_per_second, 0);
  EXPECT_THAT(call.log, ::testing::Contains("Transfer complete"));
  EXPECT_TRUE(NoChildLeft());
}

TEST(SendFiles, AFileTheCallersProgramSkipsIsNotCounted) {
  TempDir dir;
  const auto kept = dir.Write("board/KEPT.BIN", std::string(200'000, 'k'));
  dir.Write("caller/KEPT.BIN", "the caller's own");  // rz leaves a file it has alone
  Call call;
  CallerSide caller(call.sockets.caller, kCallerReceives, dir / "caller");

  const TransferResult result =
      SendFiles(call.board, {{kept}, 10'000, kSettings.zmodem_send}, call.hooks);
  caller.Finish();

  ASSERT_EQ(result.files.size(), 1u);
  EXPECT_FALSE(result.files[0].done);
  EXPECT_EQ(result.files[0].reason, "skipped by the caller's program");
  EXPECT_EQ(result.bytes_sent, 0u);
  EXPECT_EQ(dir.Read("caller/KEPT.BIN"), "the caller's own");
}

TEST(SendFiles, FilesOverTheKilobytesLeftAreRefusedWithNothingSent) {
  TempDir dir;
  const auto big = dir.Write("BIG.BIN", std::string(5 * 1024 + 1, 'x'));
  Call call;
  const TransferResult result =
      SendFiles(call.board, {{big, dir / "MISSING.BIN"}, 5, kSettings.zmodem_send}, call.hooks);
  ASSERT_EQ(result.files.size(), 2u);
  EXPECT_FALSE(result.files[0].done);
  EXPECT_EQ(result.files[0].reason, "more than the kilobytes left");
  EXPECT_EQ(result.files[1].reason, "not a file that can be read");
  EXPECT_EQ(result.bytes_sent, 0u);
  char byte;
  EXPECT_EQ(recv(call.sockets.caller, &byte, 1, MSG_DONTWAIT), -1);  // not even a negotiation
  close(call.sockets.caller);
}

TEST(SendFiles, ACallerWhoDropsEndsTheTransferPromptly) {
  TempDir dir;
  const auto file = dir.Write("board/LARGE.BIN", AwkwardBytes(40'000'000));
  dir.MakeDir("caller");
  Call call;
  CallerSide caller(call.sockets.caller, kCallerReceives, dir / "caller", 1'000'000);
  const auto start = std::chrono::steady_clock::now();
  const TransferResult result =
      SendFiles(call.board, {{file}, 100'000, kSettings.zmodem_send}, call.hooks);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  caller.Finish();
  EXPECT_TRUE(result.caller_dropped);
  ASSERT_EQ(result.files.size(), 1u);
  EXPECT_FALSE(result.files[0].done);
  EXPECT_EQ(result.files[0].reason, "the caller dropped");
  EXPECT_EQ(result.bytes_sent, 0u);
  EXPECT_TRUE(NoChildLeft());
}

TEST(SendFiles, FiveCtrlXFromTheCallerEndTheTransferAtOnce) {
  TempDir dir;
  const auto file = dir.Write("BIG.BIN", AwkwardBytes(200'000));
  dir.MakeDir("caller");
  Call call;
  // A caller without a ZMODEM program at hand types five Ctrl-X at what the board sends.
  CallerSide caller(call.sockets.caller,
                    {"sh", "-c", "sleep 0.5; printf '\\030\\030\\030\\030\\030'; sleep 4"},
                    dir / "caller");
  const auto start = std::chrono::steady_clock::now();
  const TransferResult result =
      SendFiles(call.board, {{file}, 100'000, kSettings.zmodem_send}, call.hooks);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  caller.Finish();
  ASSERT_EQ(result.files.size(), 1u);
  EXPECT_FALSE(result.files[0].done);
  EXPECT_EQ(result.files[0].reason, "cancelled by the caller");
  EXPECT_TRUE(NoChildLeft());
}

// The caller's sz sending `names` from its folder `caller` into the board's UPLOAD.
struct Upload {
  TempDir dir;
  std::filesystem::path call_folder = dir / "node/call";
  std::filesystem::path target = dir.MakeDir("UPLOAD");
  Call call;

  TransferResult Run(std::vector<std::string> caller_words, std::uint64_t drop_after = 0) {
    dir.MakeDir("caller");
    CallerSide caller(call.sockets.caller, std::move(caller_words), dir / "caller", drop_after);
    TransferResult result =
        ReceiveFiles(call.board, {call_folder, target, kSettings.zmodem_receive}, call.hooks);
    // The board is done with the transfer: the caller's side hangs up and ends its sz. An sz
    // whose receiver cancelled at once can miss the cancel (when its start crossed rz's, on a
    // busy machine) and would wait its minute for an answer that never comes.
    shutdown(call.board.socket(), SHUT_RDWR);
    caller.Finish();
    return result;
  }
};

const FileOutcome* Named(const TransferResult& result, std::string_view pc_name) {
  for (const auto& file : result.files) {
    if (file.pc_name == pc_name) return &file;
  }
  return nullptr;
}

TEST(ReceiveFiles, FilesArriveExactlyAndBadNamesAreRefused) {
  Upload upload;
  const std::string data = AwkwardBytes(1'500'000);
  upload.dir.Write("caller/DATA.BIN", data);
  upload.dir.Write("caller/EXIST.TXT", "new");
  upload.dir.Write("caller/\x1b[2Jevil", "x");
  upload.dir.Write("caller/.hidden", "x");
  upload.dir.Write("caller/EMPTY.TXT", "");
  upload.dir.Write("UPLOAD/EXIST.TXT", "old");

  const TransferResult result = upload.Run({"sz", "--zmodem", "--binary", "DATA.BIN", "EXIST.TXT",
                                            "\x1b[2Jevil", "EMPTY.TXT", ".hidden"});

  EXPECT_EQ(FirstDifference(upload.dir.Read("UPLOAD/DATA.BIN"), data), std::string::npos);
  EXPECT_EQ(upload.dir.Read("UPLOAD/EXIST.TXT"), "old");
  EXPECT_EQ(upload.dir.Read("UPLOAD/EXIST-1.TXT"), "new");
  EXPECT_THAT(SortedNames(upload.target), ElementsAre("DATA.BIN", "EXIST-1.TXT", "EXIST.TXT"));
  ASSERT_NE(Named(result, "DATA.BIN"), nullptr);
  EXPECT_TRUE(Named(result, "DATA.BIN")->done);
  EXPECT_EQ(Named(result, "DATA.BIN")->bytes, data.size());
  ASSERT_NE(Named(result, "EXIST-1.TXT"), nullptr);
  std::vector<std::string> reasons;
  for (const auto& file : result.files) {
    if (!file.done) reasons.push_back(file.reason);
  }
  std::sort(reasons.begin(), reasons.end());
  EXPECT_THAT(reasons,
              ElementsAre("a hidden name", "a name with control characters", "an empty file"));
  EXPECT_TRUE(SortedNames(upload.call_folder).empty());
  EXPECT_FALSE(upload.call.board.channel().raw_data());
  ASSERT_FALSE(upload.call.progress.empty());
  EXPECT_EQ(upload.call.progress.back().file, ".hidden");  // the last the caller offered
  EXPECT_TRUE(NoChildLeft());
}

TEST(ReceiveFiles, ABadNameIsRefusedAloneAndFilesComeInTheOrderSent) {
  Upload upload;
  const std::string kept_long(200, 'k');
  const std::string too_long(255, 'x');
  for (const std::string name : {"B.TXT", ".profile", "A.TXT", "CON", "con.txt"}) {
    upload.dir.Write("caller/" + name, name);
  }
  upload.dir.Write("caller/" + kept_long, "long");
  upload.dir.Write("caller/" + too_long, "too long");

  const TransferResult result = upload.Run({"sz", "--zmodem", "--binary", "B.TXT", ".profile",
                                            "CON", too_long, "A.TXT", "con.txt", kept_long});

  std::vector<std::string> order;
  for (const auto& file : result.files) {
    const std::string name = file.done ? file.pc_name : file.path.filename().string();
    order.push_back(name.size() > 20 ? name.substr(0, 1) : name);
  }
  EXPECT_THAT(order, ElementsAre("B.TXT", ".profile", "CON", "x", "A.TXT", "con.txt", "k"));
  EXPECT_THAT(SortedNames(upload.target), ElementsAre("A.TXT", "B.TXT", kept_long));
  ASSERT_EQ(result.files.size(), 7u);
  EXPECT_EQ(result.files[1].reason, "a hidden name");
  EXPECT_EQ(result.files[2].reason, "a DOS device name");
  EXPECT_EQ(result.files[3].reason, "a name longer than 220 characters");
  EXPECT_EQ(result.files[5].reason, "a DOS device name");
  EXPECT_TRUE(NoChildLeft());
}

TEST(ReceiveFiles, NamesWithPathsNeverLeaveTheCallsFolder) {
  Upload upload;
  upload.dir.Write("caller/x", "outside?");
  upload.dir.MakeDir("caller/sub");
  const std::string absolute = (upload.dir / "caller/x").string();
  // The caller's sz names the files with their paths as typed.
  upload.dir.MakeDir("node");
  const TransferResult result =
      upload.Run({"sh", "-c", "cd sub && exec sz --zmodem --binary --full-path ../x " + absolute});
  EXPECT_TRUE(SortedNames(upload.target).empty());
  EXPECT_THAT(SortedNames(upload.dir.path()), ElementsAre("UPLOAD", "caller", "node"));
  EXPECT_THAT(SortedNames(upload.dir / "node"), ElementsAre("call"));
  EXPECT_TRUE(SortedNames(upload.call_folder).empty());
  for (const auto& file : result.files) EXPECT_FALSE(file.done) << file.path;
}

TEST(ReceiveFiles, ACallerWhoDropsLeavesNoPartialFile) {
  Upload upload;
  upload.dir.Write("caller/LARGE.BIN", AwkwardBytes(30'000'000));
  const auto start = std::chrono::steady_clock::now();
  const TransferResult result = upload.Run({"sz", "--zmodem", "--binary", "LARGE.BIN"}, 2'000'000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(result.caller_dropped);
  EXPECT_TRUE(SortedNames(upload.target).empty());
  EXPECT_TRUE(SortedNames(upload.call_folder).empty());
  EXPECT_TRUE(NoChildLeft());
}

TEST(ReceiveFiles, TheBoardClosingEndsTheTransferAndKeepsNothingCutShort) {
  Upload upload;
  upload.dir.Write("caller/LARGE.BIN", AwkwardBytes(30'000'000));
  // The stop is asked for before every wait of the relay, and between two asks the caller's
  // program gets at most one read's worth more: once its file holds a megabyte, 29 are still to
  // come, however fast the machine, so the board's closing always lands mid-transfer.
  upload.call.hooks.stop = [&] { return LargestFileSize(upload.call_folder) > 1'000'000; };
  const auto start = std::chrono::steady_clock::now();
  upload.dir.MakeDir("caller");
  CallerSide caller(upload.call.sockets.caller, {"sz", "--zmodem", "--binary", "LARGE.BIN"},
                    upload.dir / "caller");
  const TransferResult result =
      ReceiveFiles(upload.call.board, {upload.call_folder, upload.target, kSettings.zmodem_receive},
                   upload.call.hooks);
  shutdown(upload.call.board.socket(), SHUT_RDWR);
  caller.Finish();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(result.caller_dropped);
  ASSERT_EQ(result.files.size(), 1u);
  EXPECT_FALSE(result.files[0].done);
  EXPECT_EQ(result.files[0].reason, "the transfer failed");
  EXPECT_TRUE(SortedNames(upload.target).empty());
  EXPECT_TRUE(SortedNames(upload.call_folder).empty());
  EXPECT_TRUE(NoChildLeft());
}

TEST(ReceivedPcName, TakesPcCharactersAndRefusesWhatCouldMislead) {
  struct Row {
    std::string linux_name;
    std::string pc_name;
    std::string reason;
  };
  const Row rows[] = {
      {"README.TXT", "README.TXT", ""},
      {"caf\xc3\xa9.txt", "caf\x82.txt", ""},  // UTF-8 to the PC byte
      {"\xe2\x82\xac.txt", "_.txt", ""},       // no PC character: a stand-in
      {"caf\x82.txt", "caf\x82.txt", ""},      // not UTF-8: taken as PC bytes
      {".profile", "", "a hidden name"},
      {"a/b", "", "a name with a path"},
      {"a\\b", "", "a name with a path"},
      {"C:x", "", "a name with a path"},
      {"a\x1b[2Jb", "", "a name with control characters"},
      {"a\x7f", "", "a name with control characters"},
      {"CON", "", "a DOS device name"},
      {"nul.txt", "", "a DOS device name"},
      {"LPT1.DOC", "", "a DOS device name"},
      {"com9", "", "a DOS device name"},
      {"CONSOLE.TXT", "CONSOLE.TXT", ""},
      {"COM0.TXT", "COM0.TXT", ""},
      {std::string(220, 'a'), std::string(220, 'a'), ""},
      {std::string(221, 'a'), "", "a name longer than 220 characters"},
  };
  for (const Row& row : rows) {
    std::string reason;
    EXPECT_EQ(ReceivedPcName(row.linux_name, reason), row.pc_name) << row.linux_name;
    EXPECT_EQ(reason, row.reason) << row.linux_name;
  }
}

}  // namespace
}  // namespace kestovar::board
