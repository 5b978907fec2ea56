#pragma once
// KESTOVAR.INI compiled into KESTOVAR.BCF, and the loader that keeps the record current.
#include "module/module.h"

namespace kestovar {

// Makes the record current (compiling the INI text when it is newer) and selects the idle
// routine. A missing INI file is reported and ends the run.
void LoadConfig(Module& module);
// Reads every key of the INI text into the record and writes the compiled image.
void CompileConfig(Module& module);
// The banner that heads the missing-INI report.
void ShowBanner(Host& host);

}  // namespace kestovar
