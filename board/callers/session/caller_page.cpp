#include "board/callers/session/caller_page.h"

#include <string>

#include "board/functions/menu_function_text.h"
#include "board/node/node_view.h"
#include "board/online/node_table.h"

namespace kestovar::board {
namespace {

constexpr std::string_view kPagingActivity = "Paging the sysop";

// Waits for the sysop's chat or the caller's key, whichever comes first, within the page's time.
bool ChatCame(NodeView& node) {
  const auto chats = node.chats();
  const auto end = std::chrono::steady_clock::now() + kPageStands;
  while (std::chrono::steady_clock::now() < end) {
    if (node.WaitCharacterWithin(std::chrono::seconds(1))) return node.chats() != chats;
    if (node.chats() != chats) return true;
  }
  return false;
}

}  // namespace

int CallerPageSysop(NodeView& node, std::string_view) {
  const std::string line = "Node " + std::to_string(node.node_number()) + ": " +
                           node.user_row().name + " would like to chat";
  if (!WriteNodeActivity(node.system_directory(), node.node_number(), kPagingActivity)) {
    node.Log("The page could not be shown in the nodes table");
  }
  const bool watched = node.PageSysop(line);
  node.Log(watched ? "The caller paged the sysop, who is watching"
                   : "The caller paged the sysop; nobody is watching");
  Say(node, watched ? "\n\nThe sysop is watching this node and has been paged."
                    : "\n\nNo sysop is watching this node now; the page stands for a minute.");
  Say(node, "\nWaiting for the sysop (any key stops waiting)...");
  const bool chatted = ChatCame(node);
  node.EndPage();
  WriteNodeActivity(node.system_directory(), node.node_number(), "");
  if (!chatted) Say(node, "\n\nThe sysop did not answer the page.");
  return chatted ? 1 : 0;
}

}  // namespace kestovar::board
