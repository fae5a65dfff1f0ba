/*
 * Delivers command codes to windows one at a time, with the shared CommandReply carrying both the
 * mode into a handler and its answer back. Functions that ask set it before each window, read it
 * right after the handler returns and leave it at ReplyPerform, so that later plain commands are
 * carried out.
 */
#include "core/command_channel.h"

#include <QMdiSubWindow>
#include <vector>

#include "core/shared_state.h"

namespace core {
namespace {

using FormList = std::vector<QPointer<platform::Form>>;

// Handlers may open or unload windows, so broadcasts walk this copy; destroyed windows read as
// null in it, and windows opened meanwhile are not reached.
FormList snapshot() {
  FormList out;
  for (platform::Form* f : platform::Form::OpenForms()) out.emplace_back(f);
  return out;
}

}  // namespace

void SendCommand(platform::Form* target, int16_t code) {
  if (target && platform::Form::IsOpen(target)) target->setFunktionen(code);
}

bool QueryCommand(platform::Form* target, int16_t code) {
  // A handler that leaves the reply untouched counts as no, since only ReplyApplies means yes.
  CommandReply = ReplyAsk;
  SendCommand(target, code);
  const bool applies = CommandReply == ReplyApplies;
  CommandReply = ReplyPerform;
  return applies;
}

void BroadcastRefresh(platform::Form* sender) {
  // Windows unloaded by an earlier handler of this broadcast are skipped.
  for (const auto& f : snapshot())
    if (f && f.data() != sender && platform::Form::IsOpen(f)) f->setFunktionen(CmdRefresh);
}

void BroadcastResizeHitLists() {
  for (const auto& f : snapshot())
    if (f && platform::Form::IsOpen(f)) f->setFunktionen(CmdResizeHitLists);
}

void BroadcastDatabaseClosing() {
  const FormList forms = snapshot();
  for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
    if (!*it || !platform::Form::IsOpen(*it)) continue;
    CommandReply = ReplyAsk;
    (*it)->setFunktionen(CmdDatabaseClosing);
    // The pointer is tested again because the handler itself may have destroyed the window.
    if (CommandReply == ReplyApplies && *it) (*it)->Unload();
  }
  CommandReply = ReplyPerform;
}

bool QueryDatabaseClosing() {
  const FormList forms = snapshot();
  bool agreed = true;
  for (auto it = forms.rbegin(); it != forms.rend() && agreed; ++it) {
    if (!*it || !platform::Form::IsOpen(*it)) continue;
    CommandReply = ReplyAsk;
    (*it)->setFunktionen(CmdDatabaseClosing);
    if (CommandReply == ReplyApplies && *it) {
      // Ask mode ends before QueryUnload, so commands sent from there are performed rather than
      // merely queried.
      CommandReply = ReplyPerform;
      agreed = (*it)->QueryUnload();
    }
  }
  CommandReply = ReplyPerform;
  return agreed;
}

platform::Form* BroadcastShowsMainDatabase() {
  const FormList forms = snapshot();
  platform::Form* found = nullptr;
  for (auto it = forms.rbegin(); it != forms.rend() && !found; ++it) {
    if (!*it || !platform::Form::IsOpen(*it)) continue;
    // Here the handler runs in perform mode, and any changed reply counts as an answer.
    CommandReply = ReplyPerform;
    (*it)->setFunktionen(CmdShowsMainDatabase);
    if (CommandReply != ReplyPerform && *it) {
      found = it->data();
      // Inside an MDI area the surrounding subwindow is what has to be restored, not the form it
      // holds.
      if (auto* sub = qobject_cast<QMdiSubWindow*>(found->parentWidget())) {
        sub->showNormal();
        sub->setFocus();
      } else {
        found->showNormal();
      }
      found->setFocus();
    }
  }
  CommandReply = ReplyPerform;
  return found;
}

}  // namespace core
