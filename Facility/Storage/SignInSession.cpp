#include "Facility/Storage/SignInSession.h"

namespace {

SignInSession::Number signInSessionNumber = 1;

}  // namespace

SignInSession::Number SignInSession::current() { return signInSessionNumber; }

void SignInSession::advance() { ++signInSessionNumber; }
