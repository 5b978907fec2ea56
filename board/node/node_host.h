#pragma once
// The host operations of a node, each doing only its own work: drawing on the node's screen
// model, reading its keys, handing out its records, running its menu functions, reaching its
// files. A trace, when one is kept, is a TracingHost around this one (see node.h).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "board/screen/ansi_interpreter.h"
#include "board/screen/screen_model.h"
#include "host/host.h"

namespace kestovar::board {

class Node;

class NodeHost final : public Host {
 public:
  explicit NodeHost(Node& node) : node_(node) {}
  NodeHost(const NodeHost&) = delete;
  NodeHost& operator=(const NodeHost&) = delete;

  // The node's screen and the interpreter of the text printed on it live here, and so does the
  // flag its frame ticker sets when long work is to show a frame (see Node::RenderIfDue): the
  // output operations reach them at fixed places in this object rather than through pointers
  // that each byte written to the screen would make them load again.
  ScreenModel& screen() { return screen_; }
  AnsiInterpreter& ansi() { return ansi_; }
  std::atomic<bool>& frame_due() { return frame_due_; }

  // The screen output operations come millions of times a second in long work (a spin wheel
  // turns once per line counted). Each does its commonest case here, inline, so that the
  // module's calls become a few stores; the rest (a sequence, a wrap) is out of line.
  // One glyph is written in place; a frame may follow.
  void HostPrint(std::string_view text) override {
    if (text.size() == 1 && ansi_.TakesGlyph(text.front()) &&
        screen_.TryWriteGlyph(static_cast<std::uint8_t>(text.front()))) [[likely]] {
      return RenderIfDue();
    }
    PrintOutOfLine(text);
  }
  void HostPutChar(int character) override;
  void HostSetColor(std::uint8_t attribute) override { screen_.SetColor(attribute); }
  // A move alone shows nothing worth a frame of its own: the output that follows it, or the
  // wait for a key, renders it.
  void HostGotoXY(int column, int row) override { screen_.GotoXY(column, row); }
  void HostClearEol() override;
  int HostWaitKeys(std::string_view accepted) override;
  std::uint8_t HostPollKey() override;
  void HostInputMode(std::uint8_t mode) override;
  std::string HostInput(int max_length, int mode) override;
  void HostInstallHandler(int kind, KeyHook hook, void* context) override;
  std::span<std::uint8_t> HostUser() override;
  std::span<std::uint8_t> HostLimits() override;
  std::int16_t HostLimitCount() override;
  std::int16_t HostNodeNumber() override;
  std::string HostSysPath() override;
  std::span<std::uint8_t> HostConfig() override;
  std::int16_t HostTimeLeft() override;
  void HostRefreshUser() override;
  int HostMenuFunction(int number, std::string_view data) override;
  void HostLog(int level, std::string_view line) override;
  void HostDelay(std::uint32_t milliseconds) override;
  void HostIniRead(std::string_view path, std::string_view key,
                   std::span<char> destination) override;

  bool FileExists(std::string_view path) override;
  using pc::FileSystem::FindFirst;
  std::unique_ptr<pc::DirSearch> FindFirst(std::string_view pattern, std::uint8_t attributes,
                                           pc::EntryFields fields, pc::DirEntry& first) override;
  std::unique_ptr<pc::TextReader> OpenTextRead(std::string_view path) override;
  std::unique_ptr<pc::TextWriter> OpenTextWrite(std::string_view path) override;
  std::unique_ptr<pc::BinaryFile> OpenBinary(std::string_view path, pc::BinaryMode mode) override;
  bool ReplaceFile(std::string_view path, std::span<const std::uint8_t> bytes) override;
  void IdleInterrupt(pc::IdleCall call) override;
  bool StoreKeystroke(std::uint8_t character) override;
  std::uint16_t Os2InstallCheck() override;
  void SetSessionTitle(std::string_view title) override;
  bool EnvironmentHas(std::string_view name) override;

 private:
  // Renders at most about 30 times a second while long work goes on: all it costs the output
  // operations between frames is one relaxed load.
  void RenderIfDue() {
    if (frame_due_.load(std::memory_order_relaxed)) [[unlikely]] {
      RenderDueFrame();
    }
  }
  [[gnu::cold, gnu::noinline]] void RenderDueFrame();
  [[gnu::noinline]] void PrintOutOfLine(std::string_view text);

  Node& node_;
  ScreenModel screen_;
  AnsiInterpreter ansi_{screen_};
  std::atomic<bool> frame_due_{true};
  int empty_polls_ = 0;
};

}  // namespace kestovar::board
