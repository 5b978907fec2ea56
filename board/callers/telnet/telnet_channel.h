#pragma once
// The telnet protocol of one caller's connection: the options the board offers and accepts, the
// caller's terminal type, window size and environment, and the data bytes in both directions.
// It only transforms bytes; the connection itself (a socket) belongs to its owner.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "board/callers/connection/window_size.h"

namespace kestovar::board {

class TelnetChannel {
 public:
  // Longest subnegotiation kept; the rest of a longer one is dropped up to its IAC SE.
  static constexpr std::size_t kSubnegotiationLimit = 4096;
  // Environment variables kept from the caller, and the longest name or value kept.
  static constexpr std::size_t kEnvironmentLimit = 32;

  // `send_to_peer` receives every byte the channel has to send on the connection.
  explicit TelnetChannel(std::function<void(std::string_view)> send_to_peer);
  ~TelnetChannel();
  TelnetChannel(const TelnetChannel&) = delete;
  TelnetChannel& operator=(const TelnetChannel&) = delete;

  // Sends the board's offers: WILL ECHO, WILL SGA, DO SGA, DO TTYPE, DO NAWS, DO NEW-ENVIRON and
  // BINARY both ways.
  void Start();
  // Takes bytes received from the caller and returns the data among them, for the node's key
  // poll. CR, CR LF and CR NUL each arrive as one CR, also when split across calls.
  std::string Receive(std::string_view bytes);
  // Sends data to the caller; every FFh byte is doubled.
  void Send(std::string_view bytes);

  // In raw data mode the data bytes pass exactly as sent: CR NUL and CR LF are not folded into CR
  // (a file transfer needs every byte). Off by default.
  void SetRawData(bool on);
  bool raw_data() const { return raw_data_; }
  // Asks the caller to send and to receive binary data (on), or to stop (off). The answers arrive
  // with later Receive calls.
  void NegotiateBinary(bool on);

  // The caller's first terminal type, once it said it.
  const std::optional<std::string>& terminal_type() const { return terminal_type_; }
  // True once the caller answered the terminal-type request in any way (a type, or a refusal).
  bool terminal_type_settled() const { return terminal_type_ || terminal_type_refused_; }
  // The window size the caller reported; 0 x 0 reads as 80 x 25.
  const std::optional<WindowSize>& window_size() const { return window_size_; }
  // Counts the window-size reports, so that the owner can notice a change.
  std::uint64_t window_reports() const { return window_reports_; }
  // The variables the caller sent with NEW-ENVIRON (USER, TERM, ...).
  const std::map<std::string, std::string>& environment() const { return environment_; }
  // True while the caller agreed to send and to receive binary data.
  bool binary_from_caller() const { return binary_from_caller_; }
  bool binary_to_caller() const { return binary_to_caller_; }
  // The client answered the board's WILL ECHO with DONT ECHO: it echoes for itself.
  bool echo_refused() const { return echo_refused_; }

 private:
  struct Parser;
  struct EventSink;
  enum class Filter { kData, kIac, kIacWont, kIacDont, kSubnegotiation, kSubnegotiationIac };

  void Forward(std::string_view bytes);
  void OnData(std::string_view bytes);
  void OnSubnegotiation(std::uint8_t option, std::string_view bytes);
  void OnWill(std::uint8_t option);
  void OnWont(std::uint8_t option);
  void OnDo(std::uint8_t option);
  void OnDont(std::uint8_t option);
  void OnEnvironment(const void* values, std::size_t count);
  std::string FilterSubnegotiations(std::string_view bytes);

  std::function<void(std::string_view)> send_to_peer_;
  std::unique_ptr<Parser> parser_;
  std::string received_;  // data of the current Receive
  bool after_cr_ = false;
  bool raw_data_ = false;
  Filter filter_ = Filter::kData;
  std::size_t subnegotiation_length_ = 0;
  bool dropping_ = false;

  std::optional<std::string> terminal_type_;
  bool terminal_type_refused_ = false;
  std::optional<WindowSize> window_size_;
  std::uint64_t window_reports_ = 0;
  std::map<std::string, std::string> environment_;
  bool binary_from_caller_ = false;
  bool binary_to_caller_ = false;
  bool echo_refused_ = false;
};

}  // namespace kestovar::board
