/*
 * Moves the toast text into the completion closure, which outlives this call, and replaces the
 * root before showing the toast over it.
 */
#include "Facility/Screens/SignIn/SuccessRootRebuild.h"

#include "Facility/Storage/LocalStorage.h"
#include "Facility/Storage/SessionActions.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Facility/Widgets/HudAlert.h"

void SuccessRootRebuild::show(std::optional<std::string> toast) {
  HudAlert::showSuccess([toast = std::move(toast)](bool) {
    if (auto session = LocalStorage::currentSession()) session->setRootViewController();
    if (toast) AppToastAlert::show(ToastPosition::bottom, *toast);
  });
}
