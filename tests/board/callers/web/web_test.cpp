/*
 * Tests the web side from pure parsing up to live sockets. The earlier tests give byte strings to
 * the handshake, request head, origin and frame functions; the later ones run over Unix socket
 * pairs with the test as the browser, and CallerFrame builds the masked frames for both kinds. A
 * file transfer test starts Send or Receive in another thread, waits in AwaitLink for the link the
 * page is told, and only then hands a socket over for that link.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "board/callers/web/http_request.h"
#include "board/callers/web/web_connection.h"
#include "board/callers/web/web_files.h"
#include "board/callers/web/web_handshake.h"
#include "board/callers/web/web_server.h"
#include "board/callers/web/websocket_frames.h"
#include "tests/board/platform/temp_dir.h"

namespace kestovar::board {
namespace {

// A frame as a browser sends it: masked with `mask`.
std::string CallerFrame(std::uint8_t first, std::string_view payload,
                        std::string mask = std::string("\x11\x22\x33\x44", 4)) {
  // `first` holds the final bit and the opcode: 0x82 is a whole binary message, 0x01 the first
  // fragment of a text, 0x80 the last continuation.
  std::string frame(1, static_cast<char>(first));
  // The top bit of the second byte says the payload is masked; the other seven hold a length up to
  // 125, so "ab" gives 0x82.
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(0x80 | payload.size()));
  } else {
    // 126 announces a two-byte length, high byte first: 300 becomes 01 2C. The eight-byte form is
    // not built here, so a payload must stay below 65536 bytes.
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size()));
  }
  frame += mask;
  // The mask repeats every four bytes. With the default one "ab" travels as 70 40, from 61 ^ 11
  // and 62 ^ 22.
  for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(payload[i] ^ mask[i % 4]);
  return frame;
}

TEST(WebHandshake, AnswersTheKeyAsTheProtocolSays) {
  EXPECT_EQ(WebSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  // SHA-1 over more than one block, and base64's padding.
  EXPECT_EQ(
      Base64(std::string(reinterpret_cast<const char*>(Sha1(std::string(100, 'a')).data()), 20)),
      "f5AAJXpJGNcHJlXqRoVAzcvULgw=");
  // Two bytes fill three base64 characters, and one "=" makes up the group of four.
  EXPECT_EQ(Base64("ab"), "YWI=");
  EXPECT_TRUE(IsWebSocketKey("dGhlIHNhbXBsZSBub25jZQ=="));
  // A key is 24 characters long, padding included. This one lacks the padding; the next keeps the
  // length but has CR LF in place of two characters.
  EXPECT_FALSE(IsWebSocketKey("dGhlIHNhbXBsZSBub25jZQ"));
  EXPECT_FALSE(IsWebSocketKey("dGhlIHNhbXBsZSBub2\r\nZQ=="));
}

TEST(HttpRequest, ReadsAHeadAndRefusesBadOrLargeOnes) {
  const std::string head =
      "GET /socket?cols=100&rows=30 HTTP/1.1\r\nHost: b:8\r\nConnection: keep-alive, Upgrade\r\n"
      "X-Twice: a\r\nx-twice: b\r\n\r\nrest";
  const HeadParse parse = ParseRequestHead(head);
  ASSERT_EQ(parse.status, HeadStatus::kDone);
  EXPECT_EQ(parse.request.path, "/socket");
  EXPECT_EQ(parse.request.query, "cols=100&rows=30");
  EXPECT_EQ(parse.request.Header("HOST"), "b:8");
  // Names match whatever their case, and a repeated header's values are joined in the order they
  // came.
  EXPECT_EQ(parse.request.Header("x-twice"), "a, b");
  EXPECT_TRUE(parse.request.HeaderHasToken("connection", "upgrade"));
  // "up" begins the token "Upgrade" but is not the whole of it.
  EXPECT_FALSE(parse.request.HeaderHasToken("connection", "up"));
  // The length takes in the blank line, so bytes that arrived behind the head are left for whoever
  // reads next.
  EXPECT_EQ(head.substr(parse.length), "rest");

  std::string many = "GET / HTTP/1.1\r\nHost: x\r\n";
  // Counting up to and including the limit, plus Host, gives two headers more than
  // kRequestHeaderLimit. The names all differ, so none are joined into one.
  for (std::size_t i = 0; i <= kRequestHeaderLimit; ++i)
    many += "A" + std::to_string(i) + ": x\r\n";
  // Incomplete means more bytes could still finish the head. A head that has reached the size
  // limit without an end, or already holds a bare LF, gets its final answer at once instead of a
  // wait for more.
  const struct {
    std::string text;
    HeadStatus status;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\n", HeadStatus::kIncomplete},
      {std::string(kRequestHeadLimit, 'a'), HeadStatus::kTooLarge},
      {many + "\r\n", HeadStatus::kTooLarge},
      {"GET / HTTP/1.1\r\nX: " + std::string(kRequestHeadLimit, 'a') + "\r\n\r\n",
       HeadStatus::kTooLarge},
      {"GET http://other/ HTTP/1.1\r\n\r\n", HeadStatus::kMalformed},
      {"GET  / HTTP/1.1\r\n\r\n", HeadStatus::kMalformed},
      {"GET / SPDY/3\r\n\r\n", HeadStatus::kMalformed},
      {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", HeadStatus::kMalformed},
      {"GET / HTTP/1.1\r\nBad name: x\r\n\r\n", HeadStatus::kMalformed},
      // Lines end in CR LF alone, the target and version hold no control bytes, and an
      // HTTP/1.1 request names one host.
      {"GET / HTTP/1.1\nHost: x\n\n", HeadStatus::kMalformed},
      {"GET / HTTP/1.1\nHost", HeadStatus::kMalformed},
      {"GET /download/1/t\n5\nname HTTP/1.1\r\nHost: x\r\n\r\n", HeadStatus::kMalformed},
      {"GET / HTTP/1.1\nX: y\r\nHost: x\r\n\r\n", HeadStatus::kMalformed},
      {"GET /\x1b[2J HTTP/1.1\r\nHost: x\r\n\r\n", HeadStatus::kMalformed},
      {std::string("GET /a") + '\0' + "b HTTP/1.1\r\nHost: x\r\n\r\n", HeadStatus::kMalformed},
      {"GET / HTTP/1.\x1b[2J\r\nHost: x\r\n\r\n", HeadStatus::kMalformed},
      {"GET / HTTP/1.1\r\n\r\n", HeadStatus::kMalformed},
      {"GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", HeadStatus::kMalformed},
      {"GET / HTTP/1.0\r\n\r\n", HeadStatus::kDone},
  };
  for (const auto& one : cases) {
    // Some rows are as long as the whole head limit, so the label is cut to 40 characters.
    EXPECT_EQ(ParseRequestHead(one.text).status, one.status) << one.text.substr(0, 40);
  }
}

// Scheme and letter case do not count, but host and port must match in full: an origin without a
// port is not on 8080, and one that merely begins with the right text is refused.
TEST(HttpRequest, TheOriginMustBeThePagesOwn) {
  const struct {
    std::string origin;
    bool same;
  } cases[] = {
      {"http://board.example:8080", true},
      {"https://board.example:8080", true},
      {"HTTP://Board.Example:8080", true},
      {"http://board.example", false},
      {"http://board.example:8080.evil", false},
      {"null", false},
      {"", false},
  };
  for (const auto& one : cases) {
    HttpRequest request;
    request.headers["host"] = "board.example:8080";
    // The empty row stands for a request with no Origin header at all, which is refused.
    if (!one.origin.empty()) request.headers["origin"] = one.origin;
    EXPECT_EQ(IsSameOrigin(request), one.same) << one.origin;
  }
}

// With the board's names given, the socket's Origin must be one of them, whatever Host says.
TEST(HttpRequest, WithTheBoardsHostsTheOriginMustBeOneOfThem) {
  // The first host names no port and is matched by an origin on 8023 as well as by one without a
  // port. The second names 8443, and an origin that leaves it out is refused.
  const std::vector<WebHost> hosts = {*ParseWebHost("board.example.org"),
                                      *ParseWebHost("bbs.example.net:8443")};
  const struct {
    std::string origin;
    bool same;
  } cases[] = {
      {"https://board.example.org", true},
      {"http://Board.Example.Org:8023", true},
      {"https://bbs.example.net:8443", true},
      {"https://bbs.example.net", false},
      {"http://rebound.example:8023", false},
      {"ftp://board.example.org", false},
      {"https://", false},
  };
  for (const auto& one : cases) {
    HttpRequest request;
    // Host names the first board in each row, yet the second board's origin passes, so the list
    // decides.
    request.headers["host"] = "board.example.org:8023";
    request.headers["origin"] = one.origin;
    EXPECT_EQ(IsSameOrigin(request, hosts), one.same) << one.origin;
  }
}

TEST(WebSocketReader, TakesMessagesInAnyPiecesAndFragments) {
  // Five frames make four messages: "size 1" and "00 25" are two fragments of one text, with a
  // ping between them.
  const std::string stream = CallerFrame(0x82, "ab") + CallerFrame(0x01, "size 1") +
                             CallerFrame(0x89, "hi") + CallerFrame(0x80, "00 25") +
                             CallerFrame(0x82, std::string(300, 'x'));
  WebSocketReader reader;
  std::vector<WebSocketMessage> messages;
  // One byte at a time puts a break at every place, inside the lengths and masks too.
  for (const char byte : stream) ASSERT_TRUE(reader.Receive(std::string(1, byte), messages));
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0].payload, "ab");
  // The ping comes out before the text it interrupted, since that text is complete only with its
  // last fragment.
  EXPECT_EQ(messages[1].opcode, WebSocketOpcode::kPing);  // a control frame amid a fragmented one
  EXPECT_EQ(messages[2].opcode, WebSocketOpcode::kText);
  EXPECT_EQ(messages[2].payload, "size 100 25");
  EXPECT_EQ(messages[3].payload, std::string(300, 'x'));
}

TEST(WebSocketReader, RefusesWhatABrowserNeverSends) {
  const std::string unmasked("\x82\x01x", 3);
  // 0xFF is the mask bit with 127, which announces an eight-byte length, here 65537. No payload
  // follows, so the refusal has to come from the header alone. The explicit sizes keep the NUL
  // bytes in the string.
  std::string too_long("\x82\xFF", 2);
  too_long += std::string("\x00\x00\x00\x00\x00\x01\x00\x01", 8) + "mask";
  const std::string cases[] = {
      unmasked,
      too_long,
      CallerFrame(0xC2, "x"),                           // a reserved bit
      CallerFrame(0x83, "x"),                           // an unknown opcode
      CallerFrame(0x09, "x"),                           // a fragmented ping
      CallerFrame(0x89, std::string(126, 'x')),         // a long ping
      CallerFrame(0x80, "x"),                           // a continuation of nothing
      CallerFrame(0x02, "a") + CallerFrame(0x82, "b"),  // a new message inside one
  };
  for (const auto& stream : cases) {
    // A new reader for each row, so an earlier refusal cannot decide a later one.
    WebSocketReader reader;
    std::vector<WebSocketMessage> messages;
    EXPECT_FALSE(reader.Receive(stream, messages)) << stream.size();
    EXPECT_FALSE(reader.error().empty());
  }
}

// Up to 125 the length sits in the second byte; 200 goes as 7E and two bytes, 00 C8; 70000 as 7F
// and eight bytes ending in 01 11 70. The board's frames carry no mask bit, hence 02 and not 82.
TEST(WebSocketFrame, LengthsTakeTheirThreeForms) {
  EXPECT_EQ(WebSocketFrame(WebSocketOpcode::kBinary, "hi"), std::string("\x82\x02hi", 4));
  EXPECT_EQ(WebSocketFrame(WebSocketOpcode::kBinary, std::string(200, 'x')).substr(0, 4),
            std::string("\x82\x7E\x00\xC8", 4));
  EXPECT_EQ(WebSocketFrame(WebSocketOpcode::kBinary, std::string(70000, 'x')).substr(0, 10),
            std::string("\x82\x7F\x00\x00\x00\x00\x00\x01\x11\x70", 10));
}

TEST(WebConnection, SizeMessagesAreBounded) {
  EXPECT_EQ(ParseSizeMessage("size 132 50"), (std::pair{132, 50}));
  // 9 columns and 301 rows are out of bounds; the others lack a number, have text behind it, carry
  // a sign or begin with another word.
  for (const char* bad :
       {"size 9 25", "size 80 301", "size 80", "size 80 25x", "size -80 25", "sized 80 25"}) {
    EXPECT_FALSE(ParseSizeMessage(bad)) << bad;
  }
}

// A caller who sends faster than the call reads: each read takes a bounded piece off the socket
// and leaves the rest there, as a telnet call's does.
TEST(WebConnection, AReadTakesABoundedPieceOfAFlood) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  // 1000 bytes of payload behind 8 of header and mask make 1008. The loop stops at 159 frames,
  // 160272 bytes, of which 159000 are payload.
  const std::string frame = CallerFrame(0x82, std::string(1000, 'k'));
  std::string flood;
  while (flood.size() < 160000) flood += frame;
  // Sends from a thread of its own, since a blocking send may wait for room until the connection
  // reads.
  std::thread caller([&] {
    for (std::string_view rest = flood; !rest.empty();) {
      const ssize_t sent = send(ends[1], rest.data(), rest.size(), MSG_NOSIGNAL);
      if (sent <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(sent));
    }
  });
  WebConnection connection(ends[0], {}, {80, 25});
  std::size_t total = 0;
  while (total < flood.size() / frame.size() * 1000 &&
         connection.WaitReadable(std::chrono::seconds(5))) {
    const std::size_t got = connection.ReadAvailable().size();
    // About half of the whole payload, so a read that emptied a full flood at once would fail
    // here.
    EXPECT_LE(got, 80000u);
    total += got;
  }
  // The thread must be done with ends[1] before it is closed.
  caller.join();
  close(ends[1]);
  EXPECT_EQ(total, flood.size() / frame.size() * 1000);
}

// A call's files over its Unix socket, with the browser's end of each hand-over in the test.
class WebFilesLinks : public ::testing::Test {
 protected:
  WebFilesLinks()
      : files_(
            folder_ / "FILES.SCK", 1, [this](std::string_view text) { Told(text); },
            [] { return false; }, -1) {}

  // The link the page was told of, once told.
  std::string AwaitLink() { return told_.get_future().get(); }

  // Hands a browser's connection for `path` to the call; the browser's end, or -1 when the
  // call took none.
  int HandOver(const std::string& path, std::uint64_t length = 0, std::string name = {}) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return -1;
    HandedSocket handed;
    handed.socket = ends[1];
    handed.path = path;
    handed.body_length = length;
    handed.file_name = std::move(name);
    const bool taken = HandOverSocket(folder_ / "FILES.SCK", handed);
    // Closed whether the call took it or not. The call works on its own copy, and while this one
    // stayed open the browser's end would never read an end of file.
    close(ends[1]);
    if (taken) return ends[0];
    close(ends[0]);
    return -1;
  }

  // Reads until the other side closes, then closes `browser` too, so a descriptor may be passed
  // here only once.
  static std::string ReadAll(int browser) {
    std::string all;
    char piece[65536];
    for (ssize_t got; (got = read(browser, piece, sizeof piece)) > 0;) all.append(piece, got);
    close(browser);
    return all;
  }

  // Must stay above files_: members are built in the order declared, and files_ needs the folder's
  // path for its socket.
  testing::TempDir folder_;
  WebFiles files_;

 private:
  void Told(std::string_view text) {
    // Takes the second word: from "x /download/1/ab y" the spaces at 1 and 16 cut out the 14
    // characters between them. With no later space the count is huge and substr stops at the end
    // of the text.
    const auto space = text.find(' ');
    const std::string link(text.substr(space + 1, text.find(' ', space + 1) - space - 1));
    // A promise can be set only once and throws the second time, so later links are dropped. The
    // test for "/" comes first, so other texts do not use up the one chance.
    if (!link.empty() && link.front() == '/' && !told_once_.exchange(true)) told_.set_value(link);
  }

  std::promise<std::string> told_;
  std::atomic<bool> told_once_{false};
};

TEST_F(WebFilesLinks, ALinkFetchedAgainWhileItsFileIsSentIsAnsweredAsGone) {
  // Four megabytes are far more than a socket pair usually buffers, so the sending is still under
  // way when the link is fetched again.
  const auto file = folder_.Write("BIG.BIN", std::string(4 << 20, 'b'));
  auto sent = std::async(std::launch::async,
                         [&] { return files_.Send(file, std::chrono::seconds(10), nullptr); });
  const std::string link = AwaitLink();
  const int first = HandOver(link);
  ASSERT_GE(first, 0);
  char start[16];
  ASSERT_GT(read(first, start, sizeof start), 0);  // the file is on its way
  const int second = HandOver(link);
  // Refused (the browser's process answers 404 itself), or taken and answered 404: never taken
  // and left unanswered.
  const bool answered_gone =
      second < 0 || ReadAll(second).rfind("HTTP/1.1 404 Not Found\r\n", 0) == 0;
  EXPECT_TRUE(answered_gone);
  // Read before sent.get(), as Send cannot finish until its bytes are taken. Even without the 16
  // bytes read above, the response's head makes the rest longer than the file.
  EXPECT_GT(ReadAll(first).size(), 4u << 20);
  EXPECT_TRUE(sent.get().done);
}

TEST_F(WebFilesLinks, AnUploadsNameTooLongForTheFolderIsAnsweredAndNothingKept) {
  auto received = std::async(std::launch::async, [&] {
    return files_.Receive(folder_.path(), 1000, std::chrono::seconds(10), nullptr);
  });
  const std::string link = AwaitLink();
  // The name is 304 characters long, where common Linux file systems take 255 bytes, so the file
  // cannot be created. The length 3 matches the "abc" sent below.
  const int browser = HandOver(link, 3, std::string(300, 'n') + ".txt");
  ASSERT_GE(browser, 0);
  send(browser, "abc", 3, MSG_NOSIGNAL);
  EXPECT_EQ(ReadAll(browser).rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
  EXPECT_TRUE(received.get().file.empty());
}

// A signal that closes the board ends a transfer at once, however slowly the browser sends.
TEST_F(WebFilesLinks, AnUploadUnderWayEndsWhenTheCallIsEndingAndNothingIsKept) {
  // Atomic because this thread sets it while the receiving one asks for it.
  std::atomic<bool> ending{false};
  auto received = std::async(std::launch::async, [&] {
    return files_.Receive(folder_ / "call", 1000, std::chrono::seconds(10),
                          [&] { return ending.load(); });
  });
  std::filesystem::create_directory(folder_ / "call");
  const std::string link = AwaitLink();
  // 100 bytes are announced and one is sent, so the upload cannot complete by itself.
  const int browser = HandOver(link, 100, "slow.txt");
  ASSERT_GE(browser, 0);
  send(browser, "a", 1, MSG_NOSIGNAL);
  // Waits up to 5 seconds, 250 times 20 ms, for the partial file to appear, so that the ending
  // falls in the middle of the upload and there is something to remove.
  for (int tries = 0; tries < 250 && !std::filesystem::exists(folder_ / "call" / "slow.txt");
       ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ending = true;
  const BrowserUpload upload = received.get();
  EXPECT_EQ(upload.reason, "the call is ending");
  EXPECT_TRUE(upload.file.empty());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "call" / "slow.txt"));
  close(browser);
}

TEST(WebFiles, LinksNameTheirNodeAndFileNamesStayPlain) {
  const struct {
    std::string_view path;
    std::optional<int> node;
  } links[] = {
      {"/download/3/0123abcd", 3},          {"/upload/12/ff", 12},
      {"/download/0/ab", std::nullopt},     {"/download//ab", std::nullopt},
      {"/download/-1/ab", std::nullopt},    {"/download/../ab", std::nullopt},
      {"/download/12345/ab", std::nullopt}, {"/downloads/1/ab", std::nullopt},
      {"/download/1", std::nullopt},
  };
  // A link needs its exact first part, a node number and something behind it. Zero, a sign, the
  // five digits of 12345 and a missing last part all give no node.
  for (const auto& link : links) EXPECT_EQ(LinkNode(link.path), link.node) << link.path;
  EXPECT_EQ(SafeFileName("a b\"\r\n;.zip"), "a_b____.zip");
  EXPECT_EQ(SafeFileName(""), "file");
}

}  // namespace
}  // namespace kestovar::board
