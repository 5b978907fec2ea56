#include "board/callers/session/caller_session.h"

#include <sys/stat.h>

#include <memory>
#include <string>

#include "board/callers/session/caller_access.h"
#include "board/callers/session/caller_functions.h"
#include "board/callers/session/caller_menu.h"
#include "board/callers/session/caller_terminal.h"
#include "board/callers/spy/spy_point.h"
#include "board/charset/quoted.h"
#include "board/functions/menu_functions.h"
#include "board/node/node.h"
#include "board/online/node_table.h"
#include "board/online/online_record.h"
#include "board/platform/local_time.h"

namespace kestovar::board {
namespace {

namespace fs = std::filesystem;

enum class Ending { kGoodbye, kTimeUp, kNoMinutes, kIdle, kHangUp, kSignal };

struct EndingText {
  Ending ending;
  const char* to_caller;  // nothing for a line that is gone
  const char* logged;
};

constexpr EndingText kEndings[] = {
    {Ending::kGoodbye, "Thank you for calling. Goodbye.", "the caller said goodbye"},
    {Ending::kTimeUp, "Your time is up for today. Goodbye.", "the caller's time was up"},
    {Ending::kNoMinutes, "Your account waits for the sysop. Goodbye.",
     "the caller's level has no minutes"},
    {Ending::kIdle, "No key for too long: the board hangs up. Goodbye.", "the caller was idle"},
    {Ending::kHangUp, nullptr, "the caller hung up"},
    {Ending::kSignal, "The board is closing. Goodbye.", "the board is closing"},
};

const EndingText& TextOf(Ending ending) {
  for (const auto& text : kEndings) {
    if (text.ending == ending) return text;
  }
  return kEndings[0];
}

Ending WhyStopped(const Node& node, CallerConnection& connection,
                  const volatile std::sig_atomic_t* stop) {
  if (stop != nullptr && *stop != 0) return Ending::kSignal;
  if (connection.AtEnd()) return Ending::kHangUp;
  if (node.TimeIsUp()) {
    // A level without minutes is one the sysop has not let in yet (a new user to validate).
    const auto* limits = node.settings().Find(node.user_row().level);
    return limits == nullptr || limits->daily_minutes == 0 ? Ending::kNoMinutes : Ending::kTimeUp;
  }
  return Ending::kIdle;
}

// Empties a folder without following links out of it.
void Empty(const fs::path& folder) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    fs::remove_all(entry.path(), error);
  }
}

// The node's per-call folder: made empty for the call, emptied when it ends.
class CallFolderScope {
 public:
  explicit CallFolderScope(fs::path folder) : folder_(std::move(folder)) {
    std::error_code error;
    fs::create_directories(folder_, error);
    fs::permissions(folder_, fs::perms::owner_all, error);  // the call's files are its alone
    Empty(folder_);
  }
  ~CallFolderScope() { Empty(folder_); }
  CallFolderScope(const CallFolderScope&) = delete;
  CallFolderScope& operator=(const CallFolderScope&) = delete;

 private:
  fs::path folder_;
};

// The node's attach point for a spy, owned by whoever owns the system directory.
std::unique_ptr<SpyPoint> OpenSpyPoint(const fs::path& system_directory, int node,
                                       std::string& error) {
  struct stat directory {};
  if (stat(system_directory.c_str(), &directory) != 0) {
    error = "the system directory cannot be read";
    return nullptr;
  }
  return SpyPoint::Open({SpySocketPath(system_directory, node), directory.st_uid, node}, error);
}

}  // namespace

fs::path CallFolder(const fs::path& system_directory, int node) {
  return NodeWorkFolder(system_directory, node) / "call";
}

int RunCallerSession(CallerSession& session, const CallerSessionSetup& setup) {
  const CallFolderScope call_folder(CallFolder(setup.system_directory, session.node));
  std::string error;
  auto users = UserStore::Open(setup.system_directory / kUserDatabaseFile, error);
  NodeSetup node_setup;
  node_setup.system_directory = setup.system_directory;
  node_setup.node_number = static_cast<std::int16_t>(session.node);
  node_setup.settings = setup.settings;
  node_setup.users = users ? &*users : nullptr;
  node_setup.user = session.user;
  node_setup.stop = setup.stop;
  node_setup.menu_functions = [](NodeView& node, int number, std::string_view data) {
    for (const auto& function : CallerFunctions()) {
      if (function.number == number) return function.run(node, data);
    }
    return RunMenuFunction(node, number, data);
  };
  node_setup.limit_caller = true;
  // The nodes table shows the chat as the node's activity while it lasts.
  node_setup.chat_changed = [&setup, node = session.node](bool chatting) {
    WriteNodeActivity(setup.system_directory, node, chatting ? "Chatting with the sysop" : "");
  };
  node_setup.caller_idle = std::chrono::seconds(setup.settings.caller_idle_seconds);
  const ChannelTerminal terminal = CallerTerminal(session.greeting, session.charset);
  std::string spy_error;
  // Made before the node and gone after it: the node's local console may be the spy's.
  const auto spy_point = OpenSpyPoint(setup.system_directory, session.node, spy_error);
  Node node(CallerChannel{&session.connection, terminal.charset, terminal.dialect,
                          terminal.teletype, &session.connection},
            std::move(node_setup));
  if (!users) node.Log("The user's record cannot be saved: " + error);
  if (users && !users->RecordCall(session.user.name, LocalTimeText("%Y-%m-%d %H:%M"), error)) {
    node.Log("The call was not counted in the user's record: " + error);
  }
  // The module's own tools, the sysop screen's included, reach no more than the caller may.
  node.files().Guard(CallerReachGuard(
      setup.settings, setup.system_directory, NodeWorkFolder(setup.system_directory, session.node),
      [&node] { return node.user_row().level >= node.settings().sysop_level; },
      [&node](const fs::path& path) {
        node.Log("Caller refused \"" + QuotedForTerminal(path.string()) +
                 "\": that is outside the folders open to callers");
      }));
  if (spy_point) {
    node.SetAttachPoint(spy_point.get());
  } else {
    node.Log("No spy can watch this node: " + QuotedForTerminal(spy_error));
  }
  node.CallerTypedAhead(session.typed_ahead);
  Ending ending = Ending::kGoodbye;
  try {
    node.RunModule({});
    RunCallerMenu(node);
  } catch (const CallerSaidGoodbye&) {
    ending = Ending::kGoodbye;
  } catch (const SessionStopped&) {
    ending = WhyStopped(node, session.connection, setup.stop);
  }
  const auto& text = TextOf(ending);
  if (text.to_caller != nullptr) {
    const char* reset = terminal.teletype ? "" : "\x1b[0m";
    session.connection.Write(reset + std::string("\r\n\r\n") + text.to_caller + "\r\n");
  }
  const bool saved = node.SaveUser();
  node.UnloadResidentInstances();
  node.Log("Caller \"" + QuotedForTerminal(session.user.name) + "\" off line: " + text.logged +
           (saved ? "" : " (the user's record was not saved)"));
  return 0;
}

}  // namespace kestovar::board
