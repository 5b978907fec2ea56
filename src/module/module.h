#pragma once
// One loaded module instance: every piece of module-wide state, and the host it runs on. A test
// makes a fresh instance over a fresh host; the board keeps a resident instance alive between
// hook calls.
#include "config/config_record.h"
#include "console/key_state.h"
#include "host/host.h"
#include "sysop/sysop_state.h"

namespace kestovar {

inline constexpr const char* kVersion = "1.0";

struct Module {
  explicit Module(Host& h) : host(h) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  Host& host;
  ConfigRecord config{};  // all zero at module start
  KeyInputState keys;
  CatalogueImage catalogue;
  SysopScreenState sysop;
};

}  // namespace kestovar
