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

}  // namespace kestovar::board
