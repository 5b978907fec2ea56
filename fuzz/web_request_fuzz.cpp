// The web way in on arbitrary bytes from a browser: a request head, then WebSocket frames fed in
// two pieces. Nothing crashes, a head is never longer than its limit, a Host that is the board's
// is one again as it is shown, and no message is longer than the bytes given or the reader's
// limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "board/callers/web/http_request.h"
#include "board/callers/web/web_server.h"
#include "board/callers/web/websocket_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestovar::board;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const HeadParse head = ParseRequestHead(bytes);
  if (head.status == HeadStatus::kDone) {
    if (head.length > kRequestHeadLimit || head.request.headers.size() > kRequestHeaderLimit) {
      std::abort();
    }
    (void)IsSameOrigin(head.request);
    static const std::vector<WebHost> kHosts = {*ParseWebHost("board.example.org"),
                                                *ParseWebHost("[::1]:8023")};
    (void)IsSameOrigin(head.request, kHosts);
    if (const auto host = ParseWebHost(head.request.Header("host"))) {
      if (!IsOneOfWebHosts(ShownWebHost(*host), {*host})) std::abort();
    }
    (void)head.request.HeaderHasToken("connection", "upgrade");
  }
  const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);
  WebSocketReader reader;
  std::vector<WebSocketMessage> messages;
  if (reader.Receive(bytes.substr(0, split), messages))
    reader.Receive(bytes.substr(split), messages);
  for (const auto& message : messages) {
    if (message.payload.size() > size || message.payload.size() > WebSocketReader::kMessageLimit) {
      std::abort();
    }
  }
  return 0;
}
