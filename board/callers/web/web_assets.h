#pragma once
// The files the web way in serves: its page and the page's scripts and styles, read into memory
// when the server starts, so that every request process has them without opening a file.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestovar::board {

struct WebAsset {
  std::string content_type;
  std::string body;
};

class WebAssets {
 public:
  // Reads the page and the terminal's files from `folder` (by default the one the build made);
  // nothing, and `error` names the missing file, when any is missing.
  static std::optional<WebAssets> Load(std::string& error,
                                       const std::filesystem::path& folder = DefaultFolder());
  static std::filesystem::path DefaultFolder();

  // The asset at a request's path ("/" is the page); nullptr for any other path.
  const WebAsset* Find(std::string_view path) const;

 private:
  std::map<std::string, WebAsset, std::less<>> assets_;
};

}  // namespace kestovar::board
