#pragma once
// A web caller's files: each download offered to the page as a one-time link
// (/download/NODE/TOKEN, a fresh random token per file), each upload as one to post a file to
// (/upload/NODE/TOKEN), good for one transfer within the wait and for this call only. The
// browser's request reaches whichever process the call server gave that connection; that process
// hands the connection to this call over the node's Unix socket, and the call sends or receives
// the file itself, so that it knows when the last byte went.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "board/callers/connection/browser_files.h"
#include "board/callers/web/socket_handover.h"

namespace kestovar::board {

// The call's Unix socket in its node's work folder, while it offers files.
inline constexpr std::string_view kFileSocketName = "WEBFILES.SCK";

// The node a download or upload link names; nothing for a path that is not one.
std::optional<int> LinkNode(std::string_view path);

// "name.zip" as a Content-Disposition file name: letters, digits, '.', '-' and '_' kept, the rest
// as '_'.
std::string SafeFileName(std::string_view name);

class WebFiles : public BrowserFiles {
 public:
  // `tell_page` sends the page one of its own messages ("download LINK", "upload LINK");
  // `caller_cancelled` reads the caller's connection and says whether the caller cancelled.
  WebFiles(std::filesystem::path unix_socket, int node,
           std::function<void(std::string_view)> tell_page, std::function<bool()> caller_cancelled,
           int caller_fd);
  ~WebFiles() override;
  WebFiles(const WebFiles&) = delete;
  WebFiles& operator=(const WebFiles&) = delete;

  BrowserFileResult Send(const std::filesystem::path& file, std::chrono::milliseconds wait,
                         const std::function<bool()>& stop) override;
  BrowserUpload Receive(const std::filesystem::path& folder, std::uint64_t limit,
                        std::chrono::milliseconds wait, const std::function<bool()>& stop) override;

 private:
  bool Listen();
  void StopListening();
  // Waits for the browser's request for `link`; answers others as gone. Nothing (and `reason`
  // says why) when none came.
  std::optional<HandedSocket> Await(const std::string& link, std::chrono::milliseconds wait,
                                    const std::function<bool()>& stop, bool watch_caller,
                                    std::string& reason);
  BrowserFileResult Offer(const std::filesystem::path& file, std::chrono::milliseconds wait,
                          const std::function<bool()>& stop);

  std::filesystem::path unix_socket_;
  int node_;
  std::function<void(std::string_view)> tell_page_;
  std::function<bool()> caller_cancelled_;
  int caller_fd_;
  int listener_ = -1;
};

}  // namespace kestovar::board
