// The user store over a row as some other program (or a damaged disk) may have left it: the
// store loads the user and applies a session's changes, and must either refuse with a message
// naming the file or give back what it stored, the day's counters started again and the changes
// added.
//
// Input: byte 0 picks the shape of the users table; then each of the five columns (name, level,
// minutes_used, kilobytes_downloaded, day) is a kind byte and its operands: kind % 6 is 0 NULL,
// 1 an integer (8 bytes, little-endian), 2 a text and 3 a blob (a length byte, then as many
// bytes), 4 a real (8 bytes), 5 the usual value ("Ann", 10, 0, 0, "2026-12-22"). Then the
// changes: minutes and kilobytes (8 bytes each), and a byte that, when odd, is followed by the
// new level (8 bytes, of which the low 16 bits count).
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "board/system/user_store.h"

namespace {

using kestovar::board::UserChanges;
using kestovar::board::UserStore;

constexpr const char* kToday = "2026-12-23";

// The shapes of table other than the board's own (which the store makes).
constexpr const char* kOtherShapes[] = {
    // no types and no constraints: every value keeps its own type
    ("CREATE TABLE users (name PRIMARY KEY COLLATE NOCASE, level, minutes_used,"
     " kilobytes_downloaded, day)"),
    // without a key: the same name may come twice
    "CREATE TABLE users (name, level, minutes_used, kilobytes_downloaded, day)",
    // a column more, that a new row cannot leave empty
    "CREATE TABLE users (name, level, minutes_used, kilobytes_downloaded, day, extra NOT NULL)",
};
constexpr int kShapeCount = 1 + sizeof kOtherShapes / sizeof kOtherShapes[0];

// The usual name and day, and level, minutes and kilobytes.
constexpr const char* kUsualTexts[] = {"Ann", "2026-12-22"};
constexpr int kUsualNumbers[] = {10, 0, 0};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::int64_t Int64() {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{Byte()} << (8 * i);
    return static_cast<std::int64_t>(value);
  }
  std::string Bytes() {
    std::string bytes;
    for (std::uint8_t n = Byte(); n > 0 && at_ < size_; --n)
      bytes.push_back(static_cast<char>(Byte()));
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Binds one column's value from the input; the name it binds, when it is a text, is the user
// looked up.
void BindValue(Reader& in, sqlite3_stmt* insert, int index, std::string& name) {
  const std::uint8_t kind = in.Byte() % 6;
  switch (kind) {
    case 0:
      sqlite3_bind_null(insert, index);
      return;
    case 1:
      sqlite3_bind_int64(insert, index, in.Int64());
      return;
    case 2: {
      const std::string text = in.Bytes();
      if (index == 1) name = text;
      sqlite3_bind_text(insert, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT);
      return;
    }
    case 3: {
      const std::string blob = in.Bytes();
      sqlite3_bind_blob(insert, index, blob.data(), static_cast<int>(blob.size()),
                        SQLITE_TRANSIENT);
      return;
    }
    case 4: {
      const std::int64_t bits = in.Int64();
      double real = 0;
      std::memcpy(&real, &bits, sizeof real);
      sqlite3_bind_double(insert, index, real);
      return;
    }
    default:
      if (index == 1 || index == 5) {
        sqlite3_bind_text(insert, index, kUsualTexts[index == 1 ? 0 : 1], -1, SQLITE_STATIC);
      } else {
        sqlite3_bind_int(insert, index, kUsualNumbers[index - 2]);
      }
  }
}

// Makes the database at `file` with one row from the input; the name to look up in `name`.
bool MakeDatabase(const std::filesystem::path& file, Reader& in, std::string& name) {
  const int shape = in.Byte() % kShapeCount;
  if (shape == 0) {
    std::string error;
    if (!UserStore::Open(file, error)) __builtin_trap();
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) __builtin_trap();
  sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
  bool made = shape == 0 ||
              sqlite3_exec(db, kOtherShapes[shape - 1], nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* insert = nullptr;
  made = made && sqlite3_prepare_v2(db,
                                    "INSERT INTO users (name, level, minutes_used,"
                                    " kilobytes_downloaded, day) VALUES (?, ?, ?, ?, ?)",
                                    -1, &insert, nullptr) == SQLITE_OK;
  if (made) {
    for (int index = 1; index <= 5; ++index) BindValue(in, insert, index, name);
    sqlite3_step(insert);  // a constraint may refuse the row: the store then makes its own
  }
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return made;
}

void CheckRefusal(const std::string& error, const std::filesystem::path& file) {
  if (error.find(file.string()) == std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = std::filesystem::temp_directory_path() /
                    ("user_store_fuzz." + std::to_string(getpid()) + ".db");
  std::filesystem::remove(file);
  Reader in(data, size);
  std::string name = "Ann";
  if (!MakeDatabase(file, in, name)) __builtin_trap();
  UserChanges changes;
  changes.minutes_used = in.Int64();
  changes.kilobytes_downloaded = in.Int64();
  if (in.Byte() % 2 == 1) changes.level = static_cast<std::int16_t>(in.Int64());

  std::string error;
  auto store = UserStore::Open(file, error);
  if (!store) __builtin_trap();  // the file is an SQLite database
  const auto loaded = store->LoadOrCreate(name, 10, kToday, error);
  if (!loaded) {
    CheckRefusal(error, file);
  } else if (loaded->day != kToday) {
    __builtin_trap();
  }
  const auto saved = store->Apply(name, changes, kToday, error);
  if (!saved) {
    CheckRefusal(error, file);
  } else if (loaded) {
    // What was loaded, with the changes added.
    if (saved->minutes_used != loaded->minutes_used + changes.minutes_used) __builtin_trap();
    if (saved->kilobytes_downloaded != loaded->kilobytes_downloaded + changes.kilobytes_downloaded)
      __builtin_trap();
    if (saved->level != changes.level.value_or(loaded->level)) __builtin_trap();
    if (saved->day != kToday) __builtin_trap();
  }
  store.reset();
  std::filesystem::remove(file);
  return 0;
}
