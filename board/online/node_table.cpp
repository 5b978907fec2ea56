/*
 * Keeps one fixed-size activity record per node in a shared file, where a node's place follows
 * from its number alone. Reading fetches the wanted records in one go, then joins each node's text
 * with the on-line record from that node's work folder, so a row appears even when both are
 * missing. Writing replaces a single node's record in place.
 */
#include "board/online/node_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <span>

#include "board/platform/linux_file_system.h"
#include "board/platform/posix_file.h"
#include "sysop/node_activity.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

// The records of the first `nodes` nodes, or as much of them as the file holds. The file is found
// as the module finds it, by its name exactly and then in any case.
std::vector<std::uint8_t> ReadActivityRecords(const fs::path& system_directory, int nodes) {
  const auto path = LinuxFileSystem().Resolve((system_directory / kNodeActivityFile).string());
  if (!path) return {};
  const int fd = OpenRegularFile(*path, O_RDONLY);
  if (fd < 0) return {};
  std::vector<std::uint8_t> bytes(kNodeActivityRecordSize * static_cast<std::size_t>(nodes));
  // Cuts the buffer to the bytes really read, so that a short file does not pass for one with
  // zero-filled records.
  bytes.resize(ReadFull(fd, bytes.data(), bytes.size()));
  close(fd);
  return bytes;
}

}  // namespace

std::vector<NodeRow> ReadNodeTable(const fs::path& system_directory, int nodes) {
  if (nodes < 1) return {};
  const auto records = ReadActivityRecords(system_directory, nodes);
  std::vector<NodeRow> rows;
  rows.reserve(static_cast<std::size_t>(nodes));
  for (int node = 1; node <= nodes; ++node) {
    rows.push_back({node, NodeActivityText(records, node),
                    ReadOnlineRecord(NodeWorkFolder(system_directory, node))});
  }
  return rows;
}

bool WriteNodeActivity(const fs::path& system_directory, int node, std::string_view text) {
  if (node < 1) return false;
  const auto found = LinuxFileSystem().Resolve((system_directory / kNodeActivityFile).string());
  const fs::path path = found ? fs::path(*found) : system_directory / kNodeActivityFile;
  // There is no O_TRUNC, because the file also holds the other nodes' records.
  const int fd = OpenRegularFile(path, O_WRONLY | O_CREAT);
  if (fd < 0) return false;
  std::string record(text.substr(0, kNodeActivityTextLimit));
  // The zero padding wipes what is left of a longer earlier text.
  record.resize(kNodeActivityRecordSize, '\0');
  // Node 1 is at offset 0 and node 3 at two record sizes; in a new file the skipped bytes read as
  // zeros.
  const auto offset = static_cast<off_t>(kNodeActivityRecordSize) * (node - 1);
  const bool written =
      pwrite(fd, record.data(), record.size(), offset) == static_cast<ssize_t>(record.size());
  return close(fd) == 0 && written;
}

}  // namespace kestovar::board
