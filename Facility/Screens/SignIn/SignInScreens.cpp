/*
 * Calls registerScene() on five screen classes in turn; a further screen of this group needs its
 * own line here to be registered.
 */
#include "Facility/Screens/SignIn/SignInScreens.h"

#include "Facility/Screens/SignIn/ForgotPasswordVC.h"
#include "Facility/Screens/SignIn/InviteVC.h"
#include "Facility/Screens/SignIn/LandingVC.h"
#include "Facility/Screens/SignIn/LoginVC.h"
#include "Facility/Screens/SignIn/SetNewPasswordVC.h"

void SignInScreens::registerAll() {
  InviteVC::registerScene();
  LandingVC::registerScene();
  LoginVC::registerScene();
  ForgotPasswordVC::registerScene();
  SetNewPasswordVC::registerScene();
}
