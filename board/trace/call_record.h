#pragma once
// A record of the host operations a module calls: each call as its operation's name, its
// arguments and its result, handed to a CallRecord as it happens. The values say what they are
// (a text, a path, a colour, a key, ...) so that each record writes them in its own way: the
// --trace file as JSON, the test host as readable lines.
#include <initializer_list>
#include <string_view>

namespace kestovar::board {

// One argument or result. A text is viewed, not copied: the value lives only as long as the
// operation's call.
class TraceValue {
 public:
  enum class Kind {
    kVoid,    // no result (an operation that returns nothing)
    kNone,    // a result that is not there (a search that found nothing)
    kText,    // PC bytes
    kPath,    // PC bytes naming a file
    kNumber,  // a decimal number
    kByte,    // a byte such as a colour or a character: 0x1F
    kWord,    // a 16-bit register value: 0x4010
    kKey,     // a polled character: 0x1B, or 0 for none
    kChar,    // a character printed alone
    kBool,
    kName,   // a name, such as a hook's
    kNamed,  // a number that stands for a name, such as a file mode
  };

  static TraceValue Void() { return {Kind::kVoid, {}, 0}; }
  static TraceValue None() { return {Kind::kNone, {}, 0}; }
  static TraceValue Text(std::string_view text) { return {Kind::kText, text, 0}; }
  static TraceValue Path(std::string_view path) { return {Kind::kPath, path, 0}; }
  static TraceValue Number(long long number) { return {Kind::kNumber, {}, number}; }
  static TraceValue Byte(unsigned byte) { return {Kind::kByte, {}, byte}; }
  static TraceValue Word(unsigned word) { return {Kind::kWord, {}, word}; }
  static TraceValue Key(unsigned character) { return {Kind::kKey, {}, character}; }
  static TraceValue Char(int character) { return {Kind::kChar, {}, character & 0xFF}; }
  static TraceValue Bool(bool flag) { return {Kind::kBool, {}, flag ? 1 : 0}; }
  static TraceValue Name(std::string_view name) { return {Kind::kName, name, 0}; }
  static TraceValue Named(long long number, std::string_view name) {
    return {Kind::kNamed, name, number};
  }

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  long long number() const { return number_; }

 private:
  TraceValue(Kind kind, std::string_view text, long long number)
      : kind_(kind), text_(text), number_(number) {}

  Kind kind_;
  std::string_view text_;
  long long number_;
};

using TraceArguments = std::initializer_list<TraceValue>;

class CallRecord {
 public:
  virtual ~CallRecord() = default;
  // False while nothing is being recorded: the calls then cost nothing more.
  bool on() const { return on_; }
  void set_on(bool on) { on_ = on; }
  virtual void Add(std::string_view operation, TraceArguments arguments,
                   const TraceValue& result) = 0;

 private:
  bool on_ = true;
};

}  // namespace kestovar::board
