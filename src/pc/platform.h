#pragma once
// The module's view of the DOS, BIOS and interrupt services it once called directly: directory
// search with an attribute mask, file stamps, text-mode and binary files, the idle interrupts,
// the keystroke store, the OS/2 check and the session title. Declared here, provided by the
// host. Paths are DOS paths as the module formats them; the host resolves them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kestovar::pc {

// Attribute bits of a directory entry, and search masks.
inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrDirectory = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;

// One entry as find-first and find-next deliver it. Stamps are in the DOS packed form; the name
// is in the PC character set and safe to show (no control bytes).
struct DirEntry {
  std::uint8_t attribute = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint64_t size = 0;
  std::string name;
};

// A search under way; FindNext gives the following matching entry, false when there is none.
class DirSearch {
 public:
  virtual ~DirSearch() = default;
  virtual bool FindNext(DirEntry& entry) = 0;
};

// A file read in DOS text mode: CR LF is one line break, Ctrl-Z ends the text.
class TextReader {
 public:
  static constexpr std::size_t kPieceBuffer = 80;
  virtual ~TextReader() = default;
  // Reads what fgets(buffer, 80) reads on the translated text: at most 79 characters, up to and
  // including the next line break. Returns the length, 0 at the end of the text.
  virtual std::size_t ReadPiece(std::span<char, kPieceBuffer> buffer) = 0;
  // Reads and drops up to `count` pieces; returns how many there were.
  virtual std::int64_t SkipPieces(std::int64_t count) = 0;
  virtual void Rewind() = 0;
  // An opaque position between two pieces, for going back without reading from the start.
  virtual std::uint64_t Tell() = 0;
  virtual void Seek(std::uint64_t position) = 0;
};

// A file written in DOS text mode: each line break is written as CR LF.
class TextWriter {
 public:
  virtual ~TextWriter() = default;
  virtual bool Write(std::string_view text) = 0;
  // Flushes and closes; false when anything written was lost.
  virtual bool Close() = 0;
};

enum class BinaryMode {
  kRead,             // "rb"
  kUpdate,           // "r+b"
  kCreate,           // "wb" / "w+b": created, or emptied when it exists
  kCreateExclusive,  // created only when it does not exist yet
};

class BinaryFile {
 public:
  virtual ~BinaryFile() = default;
  virtual std::size_t Read(std::span<std::uint8_t> bytes) = 0;
  virtual std::size_t Write(std::span<const std::uint8_t> bytes) = 0;
  virtual bool Seek(std::uint64_t offset) = 0;
  // Flushes and closes; false when anything written was lost.
  virtual bool Close() = 0;
};

// What the caller of a search reads of the entries it gets, beyond each name and its directory
// and hidden bits. A search leaves the fields not asked for at 0, and so spares the status call
// that would fill them; which entries it gives does not change.
enum class EntryFields : std::uint8_t {
  kAll,            // every field of every entry
  kOfDirectories,  // every field of a directory; of a file its name and those two bits
  kNameAndKind,    // of every entry its name and those two bits only
};

// The files and directories of the system, through DOS paths.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The standard existence test.
  virtual bool FileExists(std::string_view path) = 0;
  // Find first: nullptr when nothing matches; else `first` holds the first entry. The mask
  // admits hidden, system and directory entries as DOS does (0 gives ordinary files only).
  virtual std::unique_ptr<DirSearch> FindFirst(std::string_view pattern, std::uint8_t attributes,
                                               EntryFields fields, DirEntry& first) = 0;
  std::unique_ptr<DirSearch> FindFirst(std::string_view pattern, std::uint8_t attributes,
                                       DirEntry& first) {
    return FindFirst(pattern, attributes, EntryFields::kAll, first);
  }
  virtual std::unique_ptr<TextReader> OpenTextRead(std::string_view path) = 0;
  // Mode "w+": created, or emptied when it exists.
  virtual std::unique_ptr<TextWriter> OpenTextWrite(std::string_view path) = 0;
  virtual std::unique_ptr<BinaryFile> OpenBinary(std::string_view path, BinaryMode mode) = 0;
  // Writes a new file beside `path` and renames it over `path`, so that no reader sees a torn
  // file. False (and the old file untouched) when it fails.
  virtual bool ReplaceFile(std::string_view path, std::span<const std::uint8_t> bytes) = 0;
};

// The interrupts an idle routine calls to give up the processor.
enum class IdleCall {
  kInt28,       // DOS idle
  kInt2F_1680,  // release time slice (Windows, OS/2)
  kInt38_0703,  // AX=0703h BX=3 CX=0 DX=0
  kIntF4,
  kInt15_101A,  // DESQview, three calls in this order
  kInt15_1000,
  kInt15_1025,
};

// Services of the machine the node runs on.
class MachineServices {
 public:
  virtual ~MachineServices() = default;
  virtual void IdleInterrupt(IdleCall call) = 0;
  // Stores a keystroke (no scan code) in the keyboard buffer; false when the buffer is full.
  virtual bool StoreKeystroke(std::uint8_t character) = 0;
  // AX after the OS/2 installation check (interrupt 2Fh, AX = 4010h); 4010h when absent.
  virtual std::uint16_t Os2InstallCheck() = 0;
  // The OS/2 DOS session's set-title service.
  virtual void SetSessionTitle(std::string_view title) = 0;
  virtual bool EnvironmentHas(std::string_view name) = 0;
};

class Platform : public FileSystem, public MachineServices {};

}  // namespace kestovar::pc
