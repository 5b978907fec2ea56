/*
 * Reads a fixed table of files into a map keyed by request path and answers lookups from memory.
 * Loading is all or nothing, and a request's path is only compared with the keys, so it never
 * becomes a file name.
 */
#include "board/callers/web/web_assets.h"

#include <fstream>
#include <sstream>

namespace kestovar::board {
namespace {

struct AssetFile {
  std::string_view path;  // as requested
  std::string_view file;  // in the assets' folder
  std::string_view content_type;
};

// Every path the web way in answers besides the caller's socket; nothing else is served.
constexpr AssetFile kAssetFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/board.js", "board.js", "text/javascript; charset=utf-8"},
    {"/board.css", "board.css", "text/css; charset=utf-8"},
    {"/xterm.js", "xterm.js", "text/javascript; charset=utf-8"},
    {"/xterm.css", "xterm.css", "text/css; charset=utf-8"},
    {"/addon-fit.js", "addon-fit.js", "text/javascript; charset=utf-8"},
};

}  // namespace

std::filesystem::path WebAssets::DefaultFolder() {
#ifdef KESTOVAR_WEB_ASSETS
  return KESTOVAR_WEB_ASSETS;
#else
  // Relative, so it depends on the directory the server is started in.
  return "web";
#endif
}

std::optional<WebAssets> WebAssets::Load(std::string& error, const std::filesystem::path& folder) {
  WebAssets assets;
  for (const AssetFile& file : kAssetFiles) {
    std::ifstream in(folder / file.file, std::ios::binary);
    std::ostringstream body;
    // Streaming a buffer that yields no characters sets the fail bit, so an empty file is refused
    // just like a missing one.
    if (!in || !(body << in.rdbuf())) {
      error = "the web page's file " + (folder / file.file).string() +
              " is missing (./scripts/setup run installs the terminal, the build copies it)";
      return std::nullopt;
    }
    assets.assets_.emplace(std::string(file.path),
                           WebAsset{std::string(file.content_type), body.str()});
  }
  return assets;
}

// Matches the whole path exactly. The pointer stays good as long as this WebAssets lives
// unchanged.
const WebAsset* WebAssets::Find(std::string_view path) const {
  const auto found = assets_.find(path);
  return found == assets_.end() ? nullptr : &found->second;
}

}  // namespace kestovar::board
