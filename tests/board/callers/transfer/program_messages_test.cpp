/*
 * Checks that a transfer program's chatter becomes log lines, file names and byte counts however
 * the text is cut up, and that its command gains an option to make it talk. Heard collects what
 * the three callbacks get from Take and Finish.
 */
#include "board/callers/transfer/program_messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace kestovar::board {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

struct Heard {
  std::vector<std::string> log;
  std::vector<std::string> files;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> counts;
  ProgramMessages messages{
      {[this](std::string_view line) { log.emplace_back(line); },
       [this](std::string_view name) { files.emplace_back(name); },
       [this](std::uint64_t bytes, std::uint64_t size) { counts.emplace_back(bytes, size); }}};
};

TEST(ProgramMessages, UpdatesFoldIntoTheirLineAndNameTheFiles) {
  Heard heard;
  const std::string text =
      "rz waiting to receive.\r   \rReceiving: A.BIN\n\rBytes received:    10/ 300   BPS:1 "
      "\rBytes received:   300/   300   BPS:9   \r\n\rReceiving: \x1b[2JB\n\rBytes rec";
  // In pieces as a pipe gives them, cut anywhere.
  for (std::size_t at = 0; at < text.size(); at += 7) heard.messages.Take(text.substr(at, 7));
  // Completes the "Bytes rec" left by the loop. It ends in a bare CR, after which an update could
  // still replace it, so Finish is needed to log it.
  heard.messages.Take("eived: 1/ 5\r");
  heard.messages.Finish();
  // The log shows ESC as text, while the file name keeps the raw byte.
  EXPECT_THAT(heard.log, ElementsAre("Receiving: A.BIN", "Bytes received:   300/   300   BPS:9",
                                     "Receiving: \\x1b[2JB", "Bytes received: 1/ 5"));
  EXPECT_THAT(heard.files, ElementsAre("A.BIN", "\x1b[2JB"));
  EXPECT_THAT(heard.counts, ElementsAre(Pair(10, 300), Pair(300, 300), Pair(1, 5)));
}

TEST(ProgramMessages, TalkativeCommandAsksTheProgramToNameItsFiles) {
  // The option goes right behind the program's name, ahead of its own options.
  EXPECT_THAT(TalkativeCommand("  sz --zmodem\t-e "), ElementsAre("sz", "-vv", "--zmodem", "-e"));
  EXPECT_TRUE(TalkativeCommand("   ").empty());
}

}  // namespace
}  // namespace kestovar::board
