/*
 * Turns text into CR LF form and gathers it in a fixed buffer, which goes to the file when more
 * bytes come than fit and at Close. A failure sets a flag that is never cleared, so a true from
 * Write may cover bytes still in the buffer, and only Close gives the final result.
 */
#include "board/platform/text_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "board/platform/posix_file.h"

namespace kestovar::board {
namespace {

class DosTextWriter : public pc::TextWriter {
 public:
  explicit DosTextWriter(int fd) : fd_(fd) {}
  ~DosTextWriter() override { Close(); }
  DosTextWriter(const DosTextWriter&) = delete;
  DosTextWriter& operator=(const DosTextWriter&) = delete;

  // Buffers the text with its line breaks turned into CR LF; false once anything was lost.
  bool Write(std::string_view text) override {
    if (fd_ < 0) return false;
    while (!text.empty()) {
      // With no line feed left, find gives npos, which min cuts to the text's size: the rest is
      // appended without a line break.
      const std::size_t line = std::min(text.find('\n'), text.size());
      Append(text.substr(0, line));
      if (line == text.size()) break;
      Append("\r\n");
      text.remove_prefix(line + 1);
    }
    return !lost_;
  }

  bool Close() override {
    if (fd_ < 0) return !lost_;
    Flush();
    if (close(fd_) != 0) lost_ = true;
    fd_ = -1;
    return !lost_;
  }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  void Append(std::string_view bytes) {
    while (!bytes.empty()) {
      if (used_ == buffer_.size()) Flush();
      const std::size_t take = std::min(bytes.size(), buffer_.size() - used_);
      std::memcpy(buffer_.data() + used_, bytes.data(), take);
      used_ += take;
      bytes.remove_prefix(take);
    }
  }

  void Flush() {
    if (used_ > 0 && !WriteAll(fd_, buffer_.data(), used_)) lost_ = true;
    // Emptied after a failed write too, or Append would find no room and loop forever.
    used_ = 0;
  }

  int fd_;
  bool lost_ = false;
  std::size_t used_ = 0;
  std::array<char, kBufferSize> buffer_{};
};

}  // namespace

std::unique_ptr<pc::TextWriter> OpenTextWriter(const std::filesystem::path& path) {
  const int fd = OpenRegularFile(path, O_RDWR | O_CREAT | O_TRUNC);
  if (fd < 0) return nullptr;
  return std::make_unique<DosTextWriter>(fd);
}

}  // namespace kestovar::board
