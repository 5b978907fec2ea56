#pragma once
// Files the browser's way, for a way in whose caller sits at a web page: the page is offered each
// file as a one-time HTTP link, which the call serves itself; an upload is one file the page
// posts to a one-time link.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace kestovar::board {

struct BrowserFileResult {
  std::uint64_t bytes = 0;  // sent on the link
  bool done = false;        // the last byte was sent
  double seconds = 0;       // from the first byte to the last sent
  std::string reason;       // why not done
};

struct BrowserUpload {
  std::filesystem::path file;  // in the folder it was asked into; empty when none came
  std::uint64_t bytes = 0;
  double seconds = 0;
  std::string reason;  // why none came
};

class BrowserFiles {
 public:
  virtual ~BrowserFiles() = default;
  // Offers `file` to the page, waits at most `wait` for the browser to ask for it (asking
  // `stop` now and then), and sends it; the link is good for that one transfer only.
  virtual BrowserFileResult Send(const std::filesystem::path& file, std::chrono::milliseconds wait,
                                 const std::function<bool()>& stop) = 0;
  // Offers the page a one-time link to upload one file into `folder` (the call's own, empty),
  // of at most `limit` bytes; waits at most `wait` for it, until the caller cancels (Esc, or the
  // page's Cancel) or `stop` says so.
  virtual BrowserUpload Receive(const std::filesystem::path& folder, std::uint64_t limit,
                                std::chrono::milliseconds wait,
                                const std::function<bool()>& stop) = 0;
};

}  // namespace kestovar::board
