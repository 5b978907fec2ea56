#pragma once
// The paging viewer behind the text viewer and the directory listing.
#include <cstdint>
#include <string>
#include <string_view>

#include "module/module.h"

namespace kestovar {

// The 18 placement and colour settings of one viewer.
struct ViewerSettings {
  std::string ViewANSI;
  std::int16_t FirstLine = 0;
  std::int16_t LastLine = 0;
  std::int16_t PathX = 0;
  std::int16_t PathY = 0;
  std::uint8_t PathColor = 0;
  std::uint8_t Color = 0;
  std::int16_t PercentX = 0;
  std::int16_t PercentY = 0;
  std::uint8_t PercentColor = 0;
  std::uint8_t PercentSignColor = 0;
  std::int16_t BarLength = 0;
  std::int16_t BarX = 0;
  std::int16_t BarY = 0;
  char ForeChar = 0;
  std::uint8_t ForeColor = 0;
  char BackChar = 0;
  std::uint8_t BackColor = 0;
};

ViewerSettings TextViewerSettings(const ConfigRecord& config);
ViewerSettings DirViewerSettings(const ConfigRecord& config);

// Pages through `file` under `title`; `reading` shows the reading message (and the spin wheel
// when TVShowSpinWheel is set) while the lines are counted.
void RunViewer(Module& module, std::string_view file, std::string_view title,
               const ViewerSettings& settings, bool reading);
void ViewTextFile(Module& module, std::string_view path);

}  // namespace kestovar
