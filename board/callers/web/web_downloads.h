#pragma once
// A web caller's downloads: each file offered to the page as a one-time link
// (/download/NODE/TOKEN, a fresh random token per file), good for one transfer within the wait
// and for this call only. The browser's request for it reaches whichever process the call server
// gave that connection; that process hands the connection to this call over the node's Unix
// socket, and the call sends the file itself, so that it knows when the last byte went.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "board/callers/connection/browser_files.h"

namespace kestovar::board {

// The call's Unix socket in its node's work folder, while it offers files.
inline constexpr std::string_view kDownloadSocketName = "WEBFILES.SCK";

// The node a download link names; nothing for a path that is not one.
std::optional<int> DownloadLinkNode(std::string_view path);

// "name.zip" as a Content-Disposition file name: letters, digits, '.', '-' and '_' kept, the rest
// as '_'.
std::string SafeFileName(std::string_view name);

class WebDownloads : public BrowserFiles {
 public:
  // `tell_page` sends the page one of its own messages ("download LINK").
  WebDownloads(std::filesystem::path unix_socket, int node,
               std::function<void(std::string_view)> tell_page);
  ~WebDownloads() override;
  WebDownloads(const WebDownloads&) = delete;
  WebDownloads& operator=(const WebDownloads&) = delete;

  BrowserFileResult Send(const std::filesystem::path& file, std::chrono::milliseconds wait,
                         const std::function<bool()>& stop) override;

 private:
  bool Listen();
  void StopListening();
  BrowserFileResult Offer(const std::filesystem::path& file, std::chrono::milliseconds wait,
                          const std::function<bool()>& stop);

  std::filesystem::path unix_socket_;
  int node_;
  std::function<void(std::string_view)> tell_page_;
  int listener_ = -1;
};

}  // namespace kestovar::board
