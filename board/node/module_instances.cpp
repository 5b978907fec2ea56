#include "board/node/module_instances.h"

#include <algorithm>

#include "entry/entry.h"

namespace kestovar::board {
namespace {

constexpr std::string_view kOffWords[] = {"off", "OFF", "Off"};

}  // namespace

// Marks an instance's code as running for the lifetime of the guard.
class ModuleInstances::ActiveGuard {
 public:
  ActiveGuard(ModuleInstances& instances, Module* module) : instances_(instances) {
    instances_.active_.push_back(module);
  }
  ~ActiveGuard() {
    instances_.active_.pop_back();
    instances_.FreeUnloaded();
  }
  ActiveGuard(const ActiveGuard&) = delete;
  ActiveGuard& operator=(const ActiveGuard&) = delete;

 private:
  ModuleInstances& instances_;
};

int ModuleInstances::Run(Host& host, const std::vector<std::string>& words) {
  instances_.push_back(std::make_unique<Module>(host));
  Module* module = instances_.back().get();
  std::vector<const char*> argv{"KESTOVAR"};
  for (const auto& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  int result = 0;
  {
    ActiveGuard guard(*this, module);
    result = CatchRunEnding(
        [&] { ModuleMain(*module, static_cast<int>(words.size() + 1), argv.data()); },
        RunEnding::kOrdinary);
  }
  if (result != RunEnding::kResident) Unload(module);
  if (!words.empty() &&
      std::find(std::begin(kOffWords), std::end(kOffWords), words[0]) != std::end(kOffWords)) {
    UnloadAll();
  }
  return result;
}

void ModuleInstances::UnloadAll() {
  std::vector<Module*> all;
  for (const auto& instance : instances_) all.push_back(instance.get());
  for (Module* module : all) Unload(module);
}

void ModuleInstances::Unload(Module* module) {
  std::erase_if(hooks_, [&](const InstalledHook& hook) { return hook.owner == module; });
  const auto it = std::find_if(instances_.begin(), instances_.end(),
                               [&](const auto& instance) { return instance.get() == module; });
  if (it == instances_.end()) return;
  unloaded_.push_back(std::move(*it));
  instances_.erase(it);
  FreeUnloaded();
}

bool ModuleInstances::IsActive(const Module* module) const {
  return std::find(active_.begin(), active_.end(), module) != active_.end();
}

void ModuleInstances::FreeUnloaded() {
  std::erase_if(unloaded_, [&](const auto& instance) { return !IsActive(instance.get()); });
}

void ModuleInstances::Install(KeyHook hook, void* context) {
  Module* owner = active_.empty() ? nullptr : active_.back();
  hooks_.push_back(InstalledHook{next_hook_id_++, hook, context, owner});
}

bool ModuleInstances::Installed(std::uint64_t id) const {
  return std::any_of(hooks_.begin(), hooks_.end(),
                     [&](const InstalledHook& hook) { return hook.id == id; });
}

// A hook may install or unload hooks while it runs (a nested run of the module), so the list is
// copied first and each hook is checked to be still installed when its turn comes. A run ending
// inside a hook ends that call.
bool ModuleInstances::Offer(std::uint16_t key, const std::function<void()>& after_each) {
  const std::vector<InstalledHook> hooks = hooks_;
  for (const auto& hook : hooks) {
    if (!Installed(hook.id)) continue;
    bool taken = false;
    {
      ActiveGuard guard(*this, hook.owner);
      std::uint16_t answer = 0;
      const int ending = CatchRunEnding([&] { answer = hook.hook.call(hook.context, key); }, 1);
      // A hook that ended its call with HostExit or HostStayResident has dealt with the key.
      taken = ending != 1 || answer != 0;
    }
    after_each();
    if (taken) {
      ++hook_calls_;
      return true;
    }
  }
  return false;
}

}  // namespace kestovar::board
