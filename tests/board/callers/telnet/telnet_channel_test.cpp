/*
 * Drives a TelnetChannel without a socket. The caller's bytes go in through Receive, which returns
 * the data left once the telnet commands are taken out, and what the channel sends goes to a
 * callback that collects it. The channel keeps its state between calls, so a sequence may be cut
 * anywhere, and each table row starts with a new Caller. Negotiation, the forms of Enter, reports
 * from the caller, the doubling of FFh and the raw and binary modes are covered.
 */
#include "board/callers/telnet/telnet_channel.h"

#include <gtest/gtest.h>

#include <string>

namespace kestovar::board {
namespace {

constexpr char kIac = '\xff';
constexpr char kWill = '\xfb';
constexpr char kWont = '\xfc';
constexpr char kDo = '\xfd';
constexpr char kDont = '\xfe';
constexpr char kSb = '\xfa';
constexpr char kSe = '\xf0';
constexpr char kBinary = 0;
constexpr char kEcho = 1;
constexpr char kSga = 3;
constexpr char kTtype = 24;
constexpr char kNaws = 31;
constexpr char kLinemode = 34;
constexpr char kNewEnviron = 39;

// Takes a list rather than a literal because NUL is common here (BINARY is 0) and would end a
// literal. Where char is signed, a plain number in the list may not exceed 127, so 255 is written
// as kIac.
std::string Bytes(std::initializer_list<char> bytes) {
  return std::string(bytes);
}

// A channel whose bytes to the caller are collected.
struct Caller {
  // Stands before the channel so that it exists by the time the callback can append to it. The
  // callback holds this object's address, so a Caller must stay where it was made.
  std::string sent;
  TelnetChannel channel{[this](std::string_view bytes) { sent.append(bytes); }};
};

// Does no doubling itself: a size with an FFh byte in it must be passed with that byte already
// doubled.
std::string Naws(const std::string& columns_and_rows) {
  return Bytes({kIac, kSb, kNaws}) + columns_and_rows + Bytes({kIac, kSe});
}

TEST(TelnetChannel, StartOffersTheBoardsOptions) {
  Caller caller;
  caller.channel.Start();
  // Compared as one string, so the order of the offers counts too. SGA and BINARY are negotiated
  // both ways, but ECHO only as WILL, since the board does the echoing.
  EXPECT_EQ(caller.sent, Bytes({kIac, kWill,  kEcho, kIac,    kWill, kSga, kIac,    kDo,
                                kSga, kIac,   kWill, kBinary, kIac,  kDo,  kBinary, kIac,
                                kDo,  kTtype, kIac,  kDo,     kNaws, kIac, kDo,     kNewEnviron}));
}

TEST(TelnetChannel, RefusesWhatItDoesNotOffer) {
  struct Row {
    const char* label;
    std::string request;
    std::string answer;
  };
  // A DO is refused with WONT and a WILL with DONT. ECHO is refused here although the board offers
  // it, because this time the caller wants to be the one that echoes.
  const Row rows[] = {
      {"do linemode", Bytes({kIac, kDo, kLinemode}), Bytes({kIac, kWont, kLinemode})},
      {"will linemode", Bytes({kIac, kWill, kLinemode}), Bytes({kIac, kDont, kLinemode})},
      {"caller echoes", Bytes({kIac, kWill, kEcho}), Bytes({kIac, kDont, kEcho})},
  };
  for (const Row& row : rows) {
    Caller caller;
    EXPECT_EQ(caller.channel.Receive(row.request), "") << row.label;
    EXPECT_EQ(caller.sent, row.answer) << row.label;
  }
}

TEST(TelnetChannel, EachFormOfEnterIsOneCarriageReturn) {
  struct Row {
    const char* label;
    std::vector<std::string> pieces;
    std::string data;
  };
  // The byte after a CR is dropped only if it is NUL or LF, so CR NUL CR LF gives two CRs. When
  // the packet ends at the CR, the channel has to remember it for the next call.
  const Row rows[] = {
      {"cr nul", {std::string("a\r\0b", 4)}, "a\rb"},
      {"cr lf", {"a\r\nb"}, "a\rb"},
      {"cr alone", {"a\rb"}, "a\rb"},
      {"two enters", {std::string("\r\0\r\n", 4)}, "\r\r"},
      {"cr then nul in the next packet", {"a\r", std::string("\0b", 2)}, "a\rb"},
      {"cr then lf in the next packet", {"a\r", "\nb"}, "a\rb"},
      {"lf alone stays", {"a\nb"}, "a\nb"},
      {"iac iac is one ff byte",
       {Bytes({'a', kIac, kIac, 'b'})},
       "a\xff"
       "b"},
  };
  for (const Row& row : rows) {
    Caller caller;
    std::string data;
    for (const auto& piece : row.pieces) data += caller.channel.Receive(piece);
    EXPECT_EQ(data, row.data) << row.label;
  }
}

TEST(TelnetChannel, WindowSizeIsReadAfterUndoublingAndZeroFallsBack) {
  struct Row {
    const char* label;
    std::string report;
    int columns;
    int rows;
  };
  // Each number is two bytes, high byte first: 1 and 0 make 1 * 256 + 0 = 256 columns. The row
  // with 255 columns has five bytes on the wire and four once FFh FFh is taken as one. Zeros give
  // 80 x 25.
  const Row rows[] = {
      {"80 x 25", Bytes({0, 80, 0, 25}), 80, 25},
      {"255 columns doubled", Bytes({0, kIac, kIac, 0, 50}), 255, 50},
      {"256 columns", Bytes({1, 0, 0, 60}), 256, 60},
      {"0 x 0", Bytes({0, 0, 0, 0}), 80, 25},
  };
  for (const Row& row : rows) {
    Caller caller;
    EXPECT_EQ(caller.channel.Receive(Naws(row.report)), "") << row.label;
    // Stops before the lines below read an empty optional.
    ASSERT_TRUE(caller.channel.window_size().has_value()) << row.label;
    EXPECT_EQ(caller.channel.window_size()->columns, row.columns) << row.label;
    EXPECT_EQ(caller.channel.window_size()->rows, row.rows) << row.label;
  }
}

TEST(TelnetChannel, SplitAtEveryOffsetGivesTheSameResult) {
  // Has one of each sequence that spans several bytes: a negotiation, a window report with a
  // doubled FFh, CR NUL, IAC IAC, a terminal type and CR LF.
  const std::string stream = Bytes({kIac, kWill, kTtype}) + "ab" +
                             Naws(Bytes({0, kIac, kIac, 0, 40})) +
                             Bytes({'c', '\r', 0, kIac, kIac, 'd'}) +
                             Bytes({kIac, kSb, kTtype, 0}) + "ANSI" + Bytes({kIac, kSe}) + "e\r\n";
  // The first and last offsets give one call an empty piece, which must change nothing.
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    Caller caller;
    std::string data = caller.channel.Receive(stream.substr(0, split));
    data += caller.channel.Receive(stream.substr(split));
    // The literal is in two parts because d and e are hex digits and would be read as part of the
    // \xff escape.
    EXPECT_EQ(data,
              "abc\r\xff"
              "de\r")
        << split;
    ASSERT_TRUE(caller.channel.window_size()) << split;
    EXPECT_EQ(caller.channel.window_size()->columns, 255) << split;
    EXPECT_EQ(caller.channel.terminal_type(), "ANSI") << split;
  }
}

TEST(TelnetChannel, AnEndlessSubnegotiationIsNeverTakenForInput) {
  Caller caller;
  // Three times the limit, sent in two calls, so the limit is long passed while the subnegotiation
  // is still open. The excess must be dropped, not handed on as keys.
  const std::string flood(3 * TelnetChannel::kSubnegotiationLimit, 'x');
  std::string data = caller.channel.Receive(Bytes({kIac, kSb, kNewEnviron}) + flood);
  data += caller.channel.Receive(flood);
  EXPECT_EQ(data, "");
  // Only IAC SE ends the subnegotiation; the text right behind it is input again.
  data = caller.channel.Receive(Bytes({kIac, kSe}) + "ok");
  EXPECT_EQ(data, "ok");
  // The connection stays usable: a window report after it is read.
  caller.channel.Receive(Naws(Bytes({0, 100, 0, 30})));
  ASSERT_TRUE(caller.channel.window_size());
  EXPECT_EQ(caller.channel.window_size()->columns, 100);
}

TEST(TelnetChannel, AsksForTheTerminalTypeAndKeepsTheFirst) {
  Caller caller;
  caller.channel.Receive(Bytes({kIac, kWill, kTtype}));
  // Start was not called, so DO answers an offer the board had not asked for. The subnegotiation
  // with 1 (SEND) then asks for the name.
  EXPECT_EQ(caller.sent, Bytes({kIac, kDo, kTtype, kIac, kSb, kTtype, 1, kIac, kSe}));
  // A WILL alone settles nothing: it takes a name, or a refusal as in the second half of this
  // test.
  EXPECT_FALSE(caller.channel.terminal_type_settled());
  caller.channel.Receive(Bytes({kIac, kSb, kTtype, 0}) + "syncterm" + Bytes({kIac, kSe}));
  caller.channel.Receive(Bytes({kIac, kSb, kTtype, 0}) + "ansi" + Bytes({kIac, kSe}));
  EXPECT_EQ(caller.channel.terminal_type(), "syncterm");
  EXPECT_TRUE(caller.channel.terminal_type_settled());

  Caller refusing;
  refusing.channel.Start();
  refusing.channel.Receive(Bytes({kIac, kWont, kTtype}));
  EXPECT_TRUE(refusing.channel.terminal_type_settled());
  EXPECT_FALSE(refusing.channel.terminal_type());
}

TEST(TelnetChannel, ReadsTheCallersEnvironment) {
  Caller caller;
  caller.channel.Receive(Bytes({kIac, kWill, kNewEnviron}));
  EXPECT_EQ(caller.sent, Bytes({kIac, kDo, kNewEnviron, kIac, kSb, kNewEnviron, 1, kIac, kSe}));
  // The first 0 says IS. After it, 0 starts a well-known variable, 3 a user variable, and 1 comes
  // before each value; both kinds end up in the same map.
  caller.channel.Receive(Bytes({kIac, kSb, kNewEnviron, 0, 0}) + "USER" + Bytes({1}) + "bob" +
                         Bytes({3}) + "COLUMNS" + Bytes({1}) + "132" + Bytes({kIac, kSe}));
  EXPECT_EQ(caller.channel.environment().at("USER"), "bob");
  EXPECT_EQ(caller.channel.environment().at("COLUMNS"), "132");
}

TEST(TelnetChannel, BinaryBothWaysFollowsTheCaller) {
  Caller caller;
  caller.channel.Start();
  caller.channel.Receive(Bytes({kIac, kDo, kBinary, kIac, kWill, kBinary}));
  EXPECT_TRUE(caller.channel.binary_to_caller());
  EXPECT_TRUE(caller.channel.binary_from_caller());
  // WONT speaks of what the caller sends, so it is the direction from the caller that ends.
  caller.channel.Receive(Bytes({kIac, kWont, kBinary}));
  EXPECT_FALSE(caller.channel.binary_from_caller());
}

TEST(TelnetChannel, SentDataHasEveryFfDoubled) {
  Caller caller;
  caller.channel.Send(Bytes({'a', kIac, 'b', kIac, kIac}));
  // Five bytes, three of them FFh, become eight.
  EXPECT_EQ(caller.sent, Bytes({'a', kIac, kIac, 'b', kIac, kIac, kIac, kIac}));
}

TEST(TelnetChannel, SentDataLeavesInOnePieceWhateverItsFfBytes) {
  int pieces = 0;
  std::string sent;
  TelnetChannel channel([&](std::string_view bytes) {
    ++pieces;
    sent.append(bytes);
  });
  channel.Send(Bytes({kIac, 'x', kIac}));
  // Counts calls of the callback: the doubled bytes must be put together first and handed over
  // once, not in a piece for each FFh.
  EXPECT_EQ(pieces, 1);
  EXPECT_EQ(sent, Bytes({kIac, kIac, 'x', kIac, kIac}));
}

TEST(TelnetChannel, RawDataModePassesEveryCarriageReturnFormAsSent) {
  Caller caller;
  caller.channel.SetRawData(true);
  // CR NUL split across two packets stays two bytes; IAC IAC is still one FFh.
  EXPECT_EQ(caller.channel.Receive("a\r"), "a\r");
  EXPECT_EQ(caller.channel.Receive(std::string("\0\r\nb", 4) + Bytes({kIac, kIac})),
            std::string("\0\r\nb\xff", 5));
  // Folding comes back with the mode switched off: the same four bytes now give two CRs.
  caller.channel.SetRawData(false);
  EXPECT_EQ(caller.channel.Receive(std::string("\r\0\r\n", 4)), "\r\r");
}

TEST(TelnetChannel, BinaryIsAskedForBothWaysAndGivenUpAgain) {
  Caller caller;
  caller.channel.NegotiateBinary(true);
  EXPECT_EQ(caller.sent, Bytes({kIac, kWill, kBinary, kIac, kDo, kBinary}));
  caller.channel.Receive(Bytes({kIac, kDo, kBinary, kIac, kWill, kBinary}));
  EXPECT_TRUE(caller.channel.binary_to_caller());
  EXPECT_TRUE(caller.channel.binary_from_caller());
  // Emptied so that the next comparison sees only the withdrawal, not the request before it.
  caller.sent.clear();
  caller.channel.NegotiateBinary(false);
  EXPECT_EQ(caller.sent, Bytes({kIac, kWont, kBinary, kIac, kDont, kBinary}));
  caller.channel.Receive(Bytes({kIac, kDont, kBinary, kIac, kWont, kBinary}));
  EXPECT_FALSE(caller.channel.binary_to_caller());
  EXPECT_FALSE(caller.channel.binary_from_caller());
}

}  // namespace
}  // namespace kestovar::board
