#pragma once
// The module instances loaded on a node and the local-keyboard hooks they installed. A run that
// ends in the ordinary way unloads its instance and the hooks it registered; a resident instance
// stays until the session ends or a run with the word "off" unloads it. An instance is freed
// only once none of its code is running any more (a run may unload the instance whose hook
// started it).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "module/module.h"

namespace kestovar::board {

class ModuleInstances {
 public:
  // Runs the module on `host` in a new instance with the argument elements 1, 2, ...; returns
  // the run's result (0 ordinary, -1 resident).
  int Run(Host& host, const std::vector<std::string>& words);
  bool HasResident() const { return !instances_.empty(); }
  // Unloads every resident instance and its hooks (at once, or when its running code returns).
  void UnloadAll();
  // Installs a hook for the instance whose code is running.
  void Install(KeyHook hook, void* context);
  // Offers a key to the hooks in registration order; true when one took it. `after_each` runs
  // after each hook call.
  bool Offer(std::uint16_t key, const std::function<void()>& after_each);
  // Counts the keys that a hook took.
  std::uint64_t hook_calls() const { return hook_calls_; }

 private:
  struct InstalledHook {
    std::uint64_t id;
    KeyHook hook;
    void* context;
    Module* owner;
  };
  class ActiveGuard;

  bool Installed(std::uint64_t id) const;
  void Unload(Module* module);
  void FreeUnloaded();
  bool IsActive(const Module* module) const;

  std::vector<std::unique_ptr<Module>> instances_;  // loaded: running or resident
  std::vector<std::unique_ptr<Module>> unloaded_;   // waiting for their running code to return
  std::vector<Module*> active_;                     // instances whose code is on the stack
  std::vector<InstalledHook> hooks_;
  std::uint64_t next_hook_id_ = 1;
  std::uint64_t hook_calls_ = 0;
};

}  // namespace kestovar::board
