/*
 * Moves focus between responders through one process-wide slot. The slot is weak, so a destroyed
 * first responder reads as none. Taking focus first makes the current holder resign, and either
 * side can refuse.
 */
#include "Platform/UIKit/Responder.h"

namespace uikit {

namespace {
std::weak_ptr<Responder>& firstResponderSlot() {
  // Allocated once and not destroyed, so it stays usable while other statics are torn down at
  // exit.
  static auto& slot = *new std::weak_ptr<Responder>();
  return slot;
}
}  // namespace

std::shared_ptr<Responder> Responder::currentFirstResponder() { return firstResponderSlot().lock(); }

void Responder::setCurrentFirstResponder(const std::shared_ptr<Responder>& responder) {
  firstResponderSlot() = responder;
}

bool Responder::isFirstResponder() const {
  auto cur = firstResponderSlot().lock();
  return cur && cur.get() == this;
}

bool Responder::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  auto cur = currentFirstResponder();
  // A holder that refuses to resign keeps the focus, and the slot is unchanged.
  if (cur && !cur->resignFirstResponder()) return false;
  setCurrentFirstResponder(sharedAs<Responder>());
  return true;
}

bool Responder::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  if (!canResignFirstResponder()) return false;
  setCurrentFirstResponder(nullptr);
  return true;
}

}  // namespace uikit
