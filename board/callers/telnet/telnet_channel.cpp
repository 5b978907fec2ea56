/*
 * Turns one caller's telnet stream into plain data and back, with libtelnet tracking the options.
 * Received bytes pass through a filter that caps subnegotiations and notes refusals, then into
 * libtelnet, which calls back synchronously; the handlers collect data in received_ and record the
 * caller's answers in the channel's fields. Outgoing data is escaped here and goes straight to
 * send_to_peer_, as do the protocol bytes libtelnet produces. Parsing state lives in the channel
 * between calls, so a sequence may be split at any byte.
 */
#include "board/callers/telnet/telnet_channel.h"

// libtelnet's header uses size_t without including its definition.
#include <stddef.h>
// clang-format off
#include <libtelnet.h>
// clang-format on

#include <algorithm>
#include <cstring>

#include "board/callers/connection/caller_connection.h"

namespace kestovar::board {
namespace {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kCr = '\r';
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kDont = 254;
constexpr std::size_t kEnvironmentTextLimit = 256;
// NEW-ENVIRON SEND with no names: every variable the caller has.
constexpr char kSendAll[] = {TELNET_ENVIRON_SEND};

// What the board does and lets the caller do; every other option is refused.
constexpr telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NEW_ENVIRON, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

// Needs at least two bytes. The casts to unsigned keep a byte above 7Fh from being sign-extended;
// 01h 2Ch gives 1 * 256 + 44 = 300.
std::uint16_t BigEndian16(std::string_view bytes) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[0]) << 8 |
                                    static_cast<std::uint8_t>(bytes[1]));
}

}  // namespace

// The libtelnet state tracker, freed with the channel.
struct TelnetChannel::Parser {
  telnet_t* telnet = nullptr;
  ~Parser() {
    if (telnet != nullptr) telnet_free(telnet);
  }
};

// Hands libtelnet's events to the channel.
struct TelnetChannel::EventSink {
  static void OnEvent(telnet_t*, telnet_event_t* event, void* user_data);
};

// libtelnet keeps `this` as the user data of its callbacks, so the channel must stay at one
// address for its lifetime.
TelnetChannel::TelnetChannel(std::function<void(std::string_view)> send_to_peer)
    : send_to_peer_(std::move(send_to_peer)), parser_(std::make_unique<Parser>()) {
  parser_->telnet = telnet_init(kOptions, EventSink::OnEvent, 0, this);
}

// Defined here because the unique_ptr needs the complete Parser type to delete it.
TelnetChannel::~TelnetChannel() = default;

// Each request leaves through the SEND event, so send_to_peer_ is already called during Start.
// ECHO together with SGA is what makes usual clients send each key at once instead of whole lines.
// BINARY is negotiated separately for each direction, hence the WILL and the DO.
void TelnetChannel::Start() {
  telnet_t* telnet = parser_->telnet;
  telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
  telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet, TELNET_DO, TELNET_TELOPT_NEW_ENVIRON);
}

std::string TelnetChannel::Receive(std::string_view bytes) {
  // The last call moved the string out, which leaves its content unspecified, so it is cleared
  // before the handlers append to it.
  received_.clear();
  Forward(FilterSubnegotiations(bytes));
  return std::move(received_);
}

// Doubles each FFh here, so that the bytes leave in one piece rather than one per FFh; bytes
// without one leave as they are, uncopied.
void TelnetChannel::Send(std::string_view bytes) {
  if (bytes.empty()) return;
  if (bytes.find(static_cast<char>(kIac)) == std::string_view::npos) {
    send_to_peer_(bytes);
    return;
  }
  std::string escaped;
  escaped.reserve(bytes.size() + bytes.size() / 64);
  std::size_t start = 0;
  for (std::size_t at = bytes.find(static_cast<char>(kIac)); at != std::string_view::npos;
       at = bytes.find(static_cast<char>(kIac), start)) {
    // Copies up to and including the FFh, then adds the second one: 41h FFh 42h becomes 41h FFh
    // FFh 42h.
    escaped.append(bytes.substr(start, at + 1 - start));
    escaped.push_back(static_cast<char>(kIac));
    start = at + 1;
  }
  escaped.append(bytes.substr(start));
  send_to_peer_(escaped);
}

// Forgetting a pending CR keeps one received before the switch from swallowing an LF or NUL that
// arrives after it.
void TelnetChannel::SetRawData(bool on) {
  raw_data_ = on;
  after_cr_ = false;
}

// Turning binary on changes neither flag here; OnWill and OnDo set them, each for its own
// direction, when the caller agrees.
void TelnetChannel::NegotiateBinary(bool on) {
  telnet_negotiate(parser_->telnet, on ? TELNET_WILL : TELNET_WONT, TELNET_TELOPT_BINARY);
  telnet_negotiate(parser_->telnet, on ? TELNET_DO : TELNET_DONT, TELNET_TELOPT_BINARY);
  // libtelnet reports no event for the caller's agreement to stop: it is off from here.
  if (!on) binary_to_caller_ = binary_from_caller_ = false;
}

void TelnetChannel::Forward(std::string_view bytes) {
  if (!bytes.empty()) telnet_recv(parser_->telnet, bytes.data(), bytes.size());
}

// Tracks where the incoming bytes are in the protocol so that a subnegotiation longer than the
// limit is cut: its excess never reaches libtelnet, which would otherwise give up on it and take
// the rest for data typed by the caller.
std::string TelnetChannel::FilterSubnegotiations(std::string_view bytes) {
  std::string kept;
  kept.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    bool keep = true;
    switch (filter_) {
      case Filter::kData:
        if (byte == kIac) filter_ = Filter::kIac;
        break;
      case Filter::kIac:
        // The IAC and SB themselves are kept and not counted; the length starts with the option
        // byte.
        if (byte == kSb) {
          filter_ = Filter::kSubnegotiation;
          subnegotiation_length_ = 0;
          dropping_ = false;
        } else {
          // WONT and DONT need a look at the option byte that follows. An escaped FFh (IAC IAC)
          // returns to kData, so its second byte does not open a new command.
          filter_ = byte == kWont   ? Filter::kIacWont
                    : byte == kDont ? Filter::kIacDont
                                    : Filter::kData;
        }
        break;
      case Filter::kIacWont:
        // libtelnet reports no event when the caller refuses what the board asked for.
        if (byte == TELNET_TELOPT_TTYPE) terminal_type_refused_ = true;
        filter_ = byte == kIac ? Filter::kIac : Filter::kData;
        break;
      case Filter::kIacDont:
        // Nor when it refuses the board's echo: it echoes for itself (RFC 857).
        if (byte == TELNET_TELOPT_ECHO) echo_refused_ = true;
        filter_ = byte == kIac ? Filter::kIac : Filter::kData;
        break;
      case Filter::kSubnegotiation:
      case Filter::kSubnegotiationIac:
        // The closing SE is kept even while dropping, so libtelnet still sees the end of a
        // subnegotiation that was cut.
        if (filter_ == Filter::kSubnegotiationIac && byte == kSe) {
          filter_ = Filter::kData;
          if (dropping_) kept += static_cast<char>(kIac);  // the IAC held back below
          break;
        }
        // The byte after an inner IAC uses up that state: in FFh FFh F0h the pair is an escaped
        // FFh, and the F0h counts as content rather than as the end.
        filter_ = (filter_ == Filter::kSubnegotiation && byte == kIac) ? Filter::kSubnegotiationIac
                                                                       : Filter::kSubnegotiation;
        // The 4097th byte after SB is the first one dropped, and dropping_ then holds until the
        // next IAC SB resets it.
        if (++subnegotiation_length_ > kSubnegotiationLimit) dropping_ = true;
        keep = !dropping_;
        break;
    }
    if (keep) kept.push_back(c);
  }
  return kept;
}

void TelnetChannel::OnData(std::string_view bytes) {
  if (raw_data_) {
    received_.append(bytes);
    return;
  }
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    // The flag outlives the call: "a CR" followed in the next call by "LF b" yields "a CR" and
    // then "b". A second CR is kept and arms the flag again.
    if (after_cr_) {
      after_cr_ = false;
      if (byte == 0 || byte == '\n') continue;
    }
    received_.push_back(c);
    after_cr_ = byte == kCr;
  }
}

// A report is four bytes, columns before rows: 00h 50h 00h 18h is 80 x 24. If either number is
// zero, both are replaced by the default size. A report that repeats the old size still raises the
// count.
void TelnetChannel::OnSubnegotiation(std::uint8_t option, std::string_view bytes) {
  if (option != TELNET_TELOPT_NAWS || bytes.size() != 4) return;
  WindowSize size{BigEndian16(bytes.substr(0, 2)), BigEndian16(bytes.substr(2, 2))};
  if (size.columns == 0 || size.rows == 0) size = WindowSize{};
  window_size_ = size;
  ++window_reports_;
}

void TelnetChannel::OnWill(std::uint8_t option) {
  telnet_t* telnet = parser_->telnet;
  switch (option) {
    case TELNET_TELOPT_BINARY:
      binary_from_caller_ = true;
      break;
    // WILL only states readiness; the type itself must be requested and comes back later as a
    // TTYPE event.
    case TELNET_TELOPT_TTYPE:
      telnet_ttype_send(telnet);
      break;
    case TELNET_TELOPT_NEW_ENVIRON:
      telnet_subnegotiation(telnet, TELNET_TELOPT_NEW_ENVIRON, kSendAll, sizeof kSendAll);
      break;
    default:
      break;
  }
}

void TelnetChannel::OnWont(std::uint8_t option) {
  if (option == TELNET_TELOPT_BINARY) binary_from_caller_ = false;
  // A caller that takes back its agreement counts as settled too, so a wait for the type need not
  // run to its deadline.
  if (option == TELNET_TELOPT_TTYPE) terminal_type_refused_ = true;
}

void TelnetChannel::OnDo(std::uint8_t option) {
  if (option == TELNET_TELOPT_BINARY) binary_to_caller_ = true;
  // A later DO ECHO cancels an earlier refusal, so the flag follows the caller's latest answer.
  if (option == TELNET_TELOPT_ECHO) echo_refused_ = false;
}

void TelnetChannel::OnDont(std::uint8_t option) {
  if (option == TELNET_TELOPT_BINARY) binary_to_caller_ = false;
  if (option == TELNET_TELOPT_ECHO) echo_refused_ = true;
}

// The limit applies to the whole map, across messages. emplace leaves an existing entry alone, so
// the first value sent for a name wins, also when two long names become equal by being cut. A
// variable without a value is stored as an empty string.
void TelnetChannel::OnEnvironment(const void* values, std::size_t count) {
  const auto* entries = static_cast<const telnet_environ_t*>(values);
  for (std::size_t i = 0; i < count && environment_.size() < kEnvironmentLimit; ++i) {
    const char* name = entries[i].var;
    const char* value = entries[i].value;
    if (name == nullptr || *name == '\0') continue;
    environment_.emplace(std::string(name, strnlen(name, kEnvironmentTextLimit)),
                         value == nullptr
                             ? std::string()
                             : std::string(value, strnlen(value, kEnvironmentTextLimit)));
  }
}

// Runs inside telnet_recv and telnet_negotiate. The event's buffers belong to libtelnet and last
// only for the callback, so the handlers copy what they keep.
void TelnetChannel::EventSink::OnEvent(telnet_t*, telnet_event_t* event, void* user_data) {
  auto& channel = *static_cast<TelnetChannel*>(user_data);
  switch (event->type) {
    case TELNET_EV_DATA:
      channel.OnData({event->data.buffer, event->data.size});
      break;
    case TELNET_EV_SEND:
      // These bytes are finished protocol output; passing them through Send would double their
      // IACs and spoil the commands.
      channel.send_to_peer_({event->data.buffer, event->data.size});
      break;
    case TELNET_EV_WILL:
      channel.OnWill(event->neg.telopt);
      break;
    case TELNET_EV_WONT:
      channel.OnWont(event->neg.telopt);
      break;
    case TELNET_EV_DO:
      channel.OnDo(event->neg.telopt);
      break;
    case TELNET_EV_DONT:
      channel.OnDont(event->neg.telopt);
      break;
    case TELNET_EV_SUBNEGOTIATION:
      channel.OnSubnegotiation(event->sub.telopt, {event->sub.buffer, event->sub.size});
      break;
    case TELNET_EV_TTYPE:
      // Only the first name is kept, since a client may offer several types in turn.
      if (event->ttype.cmd == TELNET_TTYPE_IS && !channel.terminal_type_ &&
          event->ttype.name != nullptr) {
        channel.terminal_type_ =
            std::string(event->ttype.name, strnlen(event->ttype.name, kLongestTerminalType));
      }
      break;
    case TELNET_EV_ENVIRON:
      // Both a reply (IS) and a later update (INFO) carry variables; a SEND from the caller is a
      // request and is ignored.
      if (event->environ.cmd != TELNET_ENVIRON_SEND) {
        channel.OnEnvironment(event->environ.values, event->environ.size);
      }
      break;
    default:
      break;  // warnings and errors of a malformed sequence: the bytes are dropped
  }
}

}  // namespace kestovar::board
