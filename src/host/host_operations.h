#pragma once
// Every operation of the host interface (host.h) once, for the code that is the same for each:
// a host that hands each call on, and a record of the calls. Adding an operation to Host is
// adding its line here; a host made from the list that misses one does not compile.
//
//   X(Result, Name, (parameters), (arguments), When, (recorded arguments), recorded result)
//
// The last three columns say how a record of the calls (board/trace/tracing_host.h) shows the
// call: When is Before (recorded as it is called; the result is not seen), After (recorded as it
// returns, `result` naming what it returned) or Around (recorded as it is called, and as
// NameDone with its first recorded argument and its result as it returns). The recorded values
// are written with V, the record's value type, and may use the small helpers of the record.
#define KESTOVAR_HOST_OPERATIONS(X)                                                                \
  /* screen output */                                                                              \
  X(void, HostPrint, (std::string_view text), (text), Before, (V::Text(text)), V::Void())          \
  X(void, HostPutChar, (int character), (character), Before, (V::Char(character)), V::Void())      \
  X(void, HostSetColor, (std::uint8_t attribute), (attribute), Before, (V::Byte(attribute)),       \
    V::Void())                                                                                     \
  X(void, HostGotoXY, (int column, int row), (column, row), Before,                                \
    (V::Number(column), V::Number(row)), V::Void())                                                \
  X(void, HostClearEol, (), (), Before, (), V::Void())                                             \
  /* keyboard */                                                                                   \
  X(int, HostWaitKeys, (std::string_view accepted), (accepted), After, (V::Text(accepted)),        \
    V::Byte(static_cast<unsigned>(result)))                                                        \
  X(std::uint8_t, HostPollKey, (), (), After, (), V::Key(result))                                  \
  X(void, HostInputMode, (std::uint8_t mode), (mode), Before, (V::Number(mode)), V::Void())        \
  X(std::string, HostInput, (int max_length, int mode), (max_length, mode), After,                 \
    (V::Number(max_length), V::Number(mode)), V::Text(result))                                     \
  X(void, HostInstallHandler, (int kind, KeyHook hook, void* context), (kind, hook, context),      \
    Before, (V::Number(kind), V::Name(hook.name)), V::Void())                                      \
  /* session data */                                                                               \
  X(std::span<std::uint8_t>, HostUser, (), (), Before, (), V::Void())                              \
  X(std::span<std::uint8_t>, HostLimits, (), (), Before, (), V::Void())                            \
  X(std::int16_t, HostLimitCount, (), (), After, (), V::Number(result))                            \
  X(std::int16_t, HostNodeNumber, (), (), After, (), V::Number(result))                            \
  X(std::string, HostSysPath, (), (), After, (), V::Path(result))                                  \
  X(std::span<std::uint8_t>, HostConfig, (), (), Before, (), V::Void())                            \
  X(std::int16_t, HostTimeLeft, (), (), After, (), V::Number(result))                              \
  X(void, HostRefreshUser, (), (), Before, (), V::Void())                                          \
  /* board services */                                                                             \
  X(int, HostMenuFunction, (int number, std::string_view data), (number, data), Around,            \
    (V::Number(number), V::Text(data)), V::Number(result))                                         \
  X(void, HostLog, (int level, std::string_view line), (level, line), Before,                      \
    (V::Number(level), V::Text(line)), V::Void())                                                  \
  X(void, HostDelay, (std::uint32_t milliseconds), (milliseconds), Before,                         \
    (V::Number(milliseconds)), V::Void())                                                          \
  X(void, HostIniRead, (std::string_view path, std::string_view key, std::span<char> destination), \
    (path, key, destination), After,                                                               \
    (V::Path(path), V::Text(key), V::Number(static_cast<long long>(destination.size()))),          \
    V::Text(TextBefore0(destination)))                                                             \
  /* platform: files */                                                                            \
  X(bool, FileExists, (std::string_view path), (path), After, (V::Path(path)), V::Bool(result))    \
  X(std::unique_ptr<pc::DirSearch>, FindFirst,                                                     \
    (std::string_view pattern, std::uint8_t attributes, pc::EntryFields fields,                    \
     pc::DirEntry & first),                                                                        \
    (pattern, attributes, fields, first), After, (V::Path(pattern), V::Byte(attributes)),          \
    result ? V::Text(first.name) : V::None())                                                      \
  X(std::unique_ptr<pc::TextReader>, OpenTextRead, (std::string_view path), (path), After,         \
    (V::Path(path)), V::Bool(result != nullptr))                                                   \
  X(std::unique_ptr<pc::TextWriter>, OpenTextWrite, (std::string_view path), (path), After,        \
    (V::Path(path)), V::Bool(result != nullptr))                                                   \
  X(std::unique_ptr<pc::BinaryFile>, OpenBinary, (std::string_view path, pc::BinaryMode mode),     \
    (path, mode), After, (V::Path(path), V::Named(static_cast<int>(mode), ModeName(mode))),        \
    V::Bool(result != nullptr))                                                                    \
  X(bool, ReplaceFile, (std::string_view path, std::span<const std::uint8_t> bytes),               \
    (path, bytes), After, (V::Path(path), V::Number(static_cast<long long>(bytes.size()))),        \
    V::Bool(result))                                                                               \
  /* platform: the machine */                                                                      \
  X(void, IdleInterrupt, (pc::IdleCall call), (call), Before,                                      \
    (V::Named(static_cast<int>(call), IdleName(call))), V::Void())                                 \
  X(bool, StoreKeystroke, (std::uint8_t character), (character), After, (V::Byte(character)),      \
    V::Bool(result))                                                                               \
  X(std::uint16_t, Os2InstallCheck, (), (), After, (), V::Word(result))                            \
  X(void, SetSessionTitle, (std::string_view title), (title), Before, (V::Text(title)), V::Void()) \
  X(bool, EnvironmentHas, (std::string_view name), (name), After, (V::Text(name)), V::Bool(result))
