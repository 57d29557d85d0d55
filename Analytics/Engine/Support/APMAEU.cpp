/*
 * Answers each question afresh from the bundle, the receipt URL or the device model; with the
 * receipt check switched off, isASRS is false as well.
 */
#include "Analytics/Engine/Support/APMAEU.h"

#include "Analytics/Engine/Monitor/APMMainBundle.h"
#include "Platform/StoreKit/AppStoreReceipt.h"
#include "Platform/TrivandelUtilities/TVUAppEnvironmentUtil.h"
#include "Platform/UIKit/Application.h"

std::optional<std::string> APMAEU::appStoreRURL() {
  auto check = APMMainBundle::infoValue("QuorvaneAppStoreReceiptURLCheckEnabled");
  // Only a number equal to zero switches the check off; a missing entry leaves it on.
  if (check && check->isNumber() && check->numberAsDouble().value_or(1) == 0) return std::nullopt;
  return storekit::AppStoreReceipt::url();
}

bool APMAEU::isASRS() {
  auto url = appStoreRURL();
  if (!url) return false;
  auto slash = url->rfind('/');
  // Compares the last path component only, or the whole string when it has no slash.
  return url->substr(slash == std::string::npos ? 0 : slash + 1) == "sandboxReceipt";
}

bool APMAEU::isNOD() {
  std::string model = deviceModel();
  return model == "x86_64" || model == "i386";
}

std::string APMAEU::deviceModel() { return platform::TVUAppEnvironmentUtil::deviceModel(); }

std::string APMAEU::systemVersion() { return platform::TVUAppEnvironmentUtil::systemVersion(); }

bool APMAEU::isAEX() {
  std::string path = APMMainBundle::bundlePath();
  // The size test comes first because size() - 6 would wrap on a shorter path.
  return path.size() >= 6 && path.compare(path.size() - 6, 6, ".appex") == 0;
}

uikit::Application* APMAEU::sharedApplication() {
  if (isAEX()) return nullptr;
  return &uikit::Application::shared();
}
