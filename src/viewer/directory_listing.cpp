// The directory listing: the directory's subdirectories and ordinary files written into the
// listing file named by DirTempFile, then paged with the viewer under the Dir settings.
#include "viewer/directory_listing.h"

#include <array>
#include <memory>

#include "console/colour_print.h"
#include "host/format.h"
#include "viewer/text_viewer.h"

namespace kestovar {

namespace {

constexpr std::string_view kCannotCreate = "\n\n@X0FC@X07annot @X0FC@X07reate the listing file !";
constexpr std::uint8_t kDirectoriesAndFiles = pc::kAttrDirectory;
constexpr std::uint8_t kOrdinaryFiles = 0;

// The size field's units, largest first: a size more than `above` bytes shows in this unit, and
// a size of 1024 bytes or less in bytes ("b"). A size of exactly 1048576 or 1073741824 bytes
// thus shows as 1024k or 1024M, as 1024 shows as 1024b.
struct SizeUnit {
  std::uint64_t above;
  std::uint64_t divisor;
  char letter;
};
constexpr std::array<SizeUnit, 3> kSizeUnits = {{
    {1073741824, 1073741824, 'G'},
    {1048576, 1048576, 'M'},
    {1024, 1024, 'k'},
}};

// The size field's number and unit letter: the size in the first unit whose row it passes.
struct SizeField {
  unsigned long long number;
  char letter;
};

SizeField SizeFieldOf(std::uint64_t size) {
  for (const SizeUnit& unit : kSizeUnits) {
    if (size > unit.above) return {size / unit.divisor, unit.letter};
  }
  return {size, 'b'};
}

// The name with every control byte shown as "?", so that no name can move the cursor, start
// an escape sequence or break a listing line, whatever the directory search delivered.
std::string SafeName(std::string_view name) {
  std::string safe(name);
  for (char& byte : safe) {
    const auto value = static_cast<unsigned char>(byte);
    if (value < 0x20 || value == 0x7F) byte = '?';
  }
  return safe;
}

// The last-write date and time from their DOS packed forms.
struct Stamp {
  unsigned day, month, year, hours, minutes;
};

Stamp StampOf(const pc::DirEntry& entry) {
  return {entry.date & 0x1Fu, (entry.date >> 5) & 0x0Fu, ((entry.date >> 9) & 0x7Fu) + 1980u,
          (entry.time >> 11) & 0x1Fu, (entry.time >> 5) & 0x3Fu};
}

// "%-12s  <DIR>", then " %02u/%02u/%4u" with the date and " %02u:%02u" with the time, and a
// line break, formatted in one go.
std::string DirectoryLine(const pc::DirEntry& entry) {
  const Stamp at = StampOf(entry);
  return Format("%-12s  <DIR> %02u/%02u/%4u %02u:%02u\n", SafeName(entry.name).c_str(), at.day,
                at.month, at.year, at.hours, at.minutes);
}

// "%-12s ", then the size field ("%5ld" and the unit letter), the date and time as above.
std::string FileLine(const pc::DirEntry& entry) {
  const Stamp at = StampOf(entry);
  const SizeField size = SizeFieldOf(entry.size);
  return Format("%-12s %5llu%c %02u/%02u/%4u %02u:%02u\n", SafeName(entry.name).c_str(),
                size.number, size.letter, at.day, at.month, at.year, at.hours, at.minutes);
}

// Calls `visit` for every entry that a search of `pattern` with `attributes` returns; `visit`
// reads no more of an entry than `fields` says.
template <typename Visit>
void ForEachEntry(Host& host, std::string_view pattern, std::uint8_t attributes,
                  pc::EntryFields fields, Visit&& visit) {
  pc::DirEntry entry;
  std::unique_ptr<pc::DirSearch> search = host.FindFirst(pattern, attributes, fields, entry);
  if (!search) return;
  do {
    visit(entry);
  } while (search->FindNext(entry));
}

// Writes the listing: the directories, then the ordinary files, then the closing count.
// Returns false when the listing file cannot be created or written.
bool WriteListing(Host& host, std::string_view pattern, std::string_view listing_file) {
  std::int64_t entries = 0;
  ForEachEntry(host, pattern, kDirectoriesAndFiles, pc::EntryFields::kNameAndKind,
               [&](const pc::DirEntry&) { ++entries; });
  std::unique_ptr<pc::TextWriter> listing = host.OpenTextWrite(listing_file);
  if (!listing) return false;
  bool written = true;
  ForEachEntry(host, pattern, kDirectoriesAndFiles, pc::EntryFields::kOfDirectories,
               [&](const pc::DirEntry& entry) {
                 if ((entry.attribute & pc::kAttrDirectory) != 0)
                   written &= listing->Write(DirectoryLine(entry));
               });
  ForEachEntry(host, pattern, kOrdinaryFiles, pc::EntryFields::kAll,
               [&](const pc::DirEntry& entry) { written &= listing->Write(FileLine(entry)); });
  written &= listing->Write(Format("\n%lld Entries Found.", static_cast<long long>(entries)));
  return listing->Close() && written;
}

}  // namespace

std::string MakeWildcardPath(std::string_view dir) {
  std::string path(dir);
  path += !path.empty() && path.back() == '\\' ? "*.*" : "\\*.*";
  for (char& byte : path) {
    if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
  }
  return path;
}

void ViewDirectory(Module& module, std::string_view dir) {
  const std::string pattern = MakeWildcardPath(dir);
  const std::string listing_file(FieldText(module.config.DirTempFile));
  if (!WriteListing(module.host, pattern, listing_file)) {
    PrintColored(module.host, kCannotCreate);
    return;
  }
  RunViewer(module, listing_file, pattern, DirViewerSettings(module.config), false);
}

}  // namespace kestovar
