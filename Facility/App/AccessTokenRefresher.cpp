/*
 * Renews the access token after a 401 and sends the parked requests again. refreshAccessToken
 * sends the stored refresh token together with the session and screens numbers of that moment;
 * handleAccessTokenResponse compares them with the current ones and then stores tokens, signs out
 * or replays. replayPendingRequests empties the scene delegate's two lists, which are paired by
 * index, and hands each matching pair to replayRequest. The delegate's isAccessTokenApiRunning
 * flag keeps a second refresh from starting, and state_ remembers when a refresh was last
 * accepted.
 */
#include "Facility/App/AccessTokenRefresher.h"

#include <algorithm>
#include <cctype>

#include "Facility/Network/APIManager.h"
#include "Facility/Network/ExchangeLog.h"
#include "Facility/Storage/CoreDataManager.h"
#include "Facility/Services/GlobalService.h"
#include "Facility/Storage/LocalStorage.h"
#include "Facility/Network/NetworkReachability.h"
#include "Facility/Network/ReplayTable.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Facility/Services/ViewModelLoader.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Utf8.h"

namespace {

// Blank text counts as missing, so a blank refresh token neither starts a refresh nor replaces the
// stored one.
bool hasText(const std::optional<std::string>& s) { return s && !platform::Utf8::isBlank(*s); }

}  // namespace

AccessTokenRefresher& AccessTokenRefresher::shared() {
  // Built once and never deleted, which keeps the raw pointer captured by the listener valid for
  // the life of the process.
  static AccessTokenRefresher* refresher = [] {
    auto* made = new AccessTokenRefresher();
    SignInSession::listen([made](SignInSession::End end) {
      if (end == SignInSession::End::signIn) made->forgetAcceptedRefresh();
    });
    return made;
  }();
  return *refresher;
}

std::shared_ptr<SceneDelegate> AccessTokenRefresher::currentDelegate() { return LocalStorage::currentSceneDelegate(); }

AccessTokenRefresher::State& AccessTokenRefresher::stateFor(const std::shared_ptr<SceneDelegate>& delegate) {
  // Held weakly: a later delegate at the same address must start afresh.
  if (state_.owner.expired() || state_.owner.lock() != delegate) state_ = State{delegate, 0};
  return state_;
}

bool AccessTokenRefresher::canRefresh(SceneDelegate& delegate) {
  auto record = delegate.currentLoginEntity();
  return record && hasText(record->refreshtoken);
}

void AccessTokenRefresher::dropEndedSessions(SceneDelegate& delegate) {
  const auto screens = SignInSession::screens();
  auto& requests = delegate.arrApiRequests;
  auto& callers = delegate.arrResponseHandlers;
  // A request and its caller share an index. Entries past the end of the shorter list have no
  // partner and fall away in the resize below.
  const std::size_t parked = std::min(requests.size(), callers.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < parked; ++i) {
    // Kept pairs move towards the front in their old order. With screens 7 on show and callers
    // from 6, 7, 7, indexes 1 and 2 move to 0 and 1, and both lists shrink to 2.
    if (callers[i].screens != screens) continue;
    requests[kept] = std::move(requests[i]);
    callers[kept] = std::move(callers[i]);
    ++kept;
  }
  requests.resize(kept);
  callers.resize(kept);
}

// The argument is not used: what gets replayed is decided later from the delegate's lists, so the
// request must be parked there to be sent again.
void AccessTokenRefresher::refreshAccessToken(const APIRequestPtr&) {
  auto current = currentDelegate();
  if (!current || current->isAccessTokenApiRunning) return;
  auto record = current->currentLoginEntity();
  if (!record || !hasText(record->refreshtoken)) {
    platform::LogWarning("No refresh token: no refresh is sent");
    return;
  }
  // Called for its side effect: if the delegate is new, the time of the last accepted refresh goes
  // back to 0.
  stateFor(current);
  // Set before sending: if the no-reply callback ran inside the call, setting the flag afterwards
  // would leave it true and block later refreshes.
  current->isAccessTokenApiRunning = true;
  const auto session = SignInSession::current();
  const auto screens = SignInSession::screens();
  ViewModelLoader::show();
  // Weak, so a refresh still under way does not keep the delegate alive.
  std::weak_ptr<SceneDelegate> weakDelegate = current;
  GlobalService().requestGetAccessToken(
      *record->refreshtoken, kDeviceType,
      [session, screens](DataResponse<MDLGetAccessToken> response) {
        // The loader is the screens' on show: after a role switch, another's.
        if (screens == SignInSession::screens()) ViewModelLoader::hide();
        AccessTokenRefresher::shared().handleAccessTokenResponse(response, session, screens);
      },
      // Refused offline or no reply at all: the next 401 may try again.
      [weakDelegate, session] {
        if (session != SignInSession::current()) return;
        if (auto d = weakDelegate.lock()) d->isAccessTokenApiRunning = false;
      });
}

void AccessTokenRefresher::handleAccessTokenResponse(const DataResponse<MDLGetAccessToken>& response,
                                                     SignInSession::Number session, SignInSession::Number screens) {
  auto delegate = currentDelegate();
  if (!delegate) return;
  if (session != SignInSession::current()) {
    // Its flag was cleared with its session; the one on show keeps its own.
    platform::LogWarning("Token reply of an ended sign-in session dropped");
    return;
  }
  // Cleared ahead of every outcome below, so a later 401 can start a new refresh whichever way
  // this one ended.
  delegate->isAccessTokenApiRunning = false;
  State& state = stateFor(delegate);
  // Without a decoded value there is neither a sign-out nor a replay; the parked requests stay in
  // the delegate's lists.
  if (!response.value) {
    // Told to the screens that asked, unless a role switch took them away.
    if (screens == SignInSession::screens()) {
      showResponseErrorAlert(nullptr, std::nullopt, {AAction::Ok}, nullptr, response);
    }
    return;
  }
  const MDLGetAccessToken& reply = *response.value;
  const double now = platform::Clock::nowSeconds();
  // A missing isSuccess counts as a failure, and so does a success without a usable access token.
  if (reply.isSuccess.value_or(false) && hasText(reply.access_token)) {
    state.lastAccepted = now;
    if (auto record = delegate->currentLoginEntity()) {
      record->accesstoken = reply.access_token;
      // The server may send no new refresh token; the old one is then kept for the next refresh.
      if (hasText(reply.refresh_token)) record->refreshtoken = reply.refresh_token;
      CoreDataManager::shared().mainManagedObjectContext().saveChanges();
    }
    replayPendingRequests();
    return;
  }
  // With a last accepted refresh at 1000, a failure at 1030 still replays (30 is not more than 30)
  // and one at 1031 signs out. With lastAccepted at 0 the difference is the whole wall time, so
  // the first failure signs out.
  if (now - state.lastAccepted > kFailureToleranceSeconds) {
    platform::LogWarning("Access token could not be refreshed: signing out");
    delegate->clearSession();
    return;
  }
  replayPendingRequests();
}

namespace {

// A replayed request's read: the caller's own, and the console line some
// endpoints print after their caller heard the reply.
struct ReplayedRead {
  std::shared_ptr<void> caller;
  std::optional<std::string> line;
};

ReplyHandler ReplayHandler(const ReplyHandler& caller, APIName::Case apiCase) {
  ReplyHandler handler;
  handler.read = [read = caller.read, apiCase](HTTPExchange& exchange,
                                               const std::stop_token& stop) -> std::shared_ptr<void> {
    auto out = std::make_shared<ReplayedRead>();
    // The line is built before the caller's read, which gets a mutable exchange and could change
    // the data. A reply without a description is logged as the prefix followed by "nil".
    if (auto prefix = ReplayTable::replyLogPrefix(apiCase)) {
      out->line = ExchangeLog::clip(*prefix + ReplayTable::describeReply(apiCase, exchange.data).value_or("nil"));
    }
    if (read) out->caller = read(exchange, stop);
    return out;
  };
  handler.deliver = [deliver = caller.deliver](const HTTPExchange& exchange, std::shared_ptr<void> made) {
    // The cast holds because deliver is paired with the read above, which returns a ReplayedRead;
    // the caller gets back only its own part.
    auto replayed = std::static_pointer_cast<ReplayedRead>(std::move(made));
    if (deliver) deliver(exchange, replayed ? replayed->caller : nullptr);
    if (replayed && replayed->line) platform::LogInfo(*replayed->line);
  };
  return handler;
}

}  // namespace

void AccessTokenRefresher::replayPendingRequests() {
  auto delegate = currentDelegate();
  if (!delegate) return;
  // The lists are taken over before anything is sent, so a request parked during the loop lands in
  // the delegate's emptied lists and not in the ones being walked.
  auto requests = std::move(delegate->arrApiRequests);
  auto callers = std::move(delegate->arrResponseHandlers);
  delegate->arrApiRequests.clear();
  delegate->arrResponseHandlers.clear();
  const auto screens = SignInSession::screens();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (i >= callers.size() || callers[i].screens != screens) continue;
    platform::LogInfo("apinname: " + requests[i]->apiName.urlString());
    replayRequest(requests[i], std::move(callers[i]));
  }
  platform::LogInfo("request array is: []");
  platform::LogInfo("----");
}

void AccessTokenRefresher::replayRequest(const APIRequestPtr& request, SceneDelegate::ParkedCaller caller) {
  // Built anew from these four fields; nothing else of the parked request is carried over.
  auto again = APIRequest::make(request->apiName, request->method, request->params, request->encodingType);
  if (!NetworkReachability::shared().isNetworkReachable) {
    // Refused with the client's alert, as any request sent offline.
    APIManager::sendIfReachableWith(again, {}, std::move(caller.notDelivered));
    return;
  }
  ReplyHandler handler = ReplayHandler(caller.handler, again->apiName.apiCase());
  // Copied out first: the call below also moves handler into the completion, and the order in
  // which arguments are evaluated is unspecified.
  ReplyHandler::Read read = handler.read;
  APIManager::shared().request(again, std::move(read), [again, handler = std::move(handler),
                                                         notDelivered = std::move(caller.notDelivered)](
                                                            const APIManager::Reply& reply) {
    auto delegate = currentDelegate();
    // Tested before the 401 check, so a late refusal for an ended session cannot sign out the one
    // on show.
    if (!delegate || APIManager::askerEnded(reply, *again)) {
      platform::LogWarning("Replayed reply of an ended sign-in session dropped");
      return;
    }
    if (reply.exchange.response && reply.exchange.response->statusCode == 401) {
      // Refused again with a token that was just refreshed or kept: the
      // session is over, the request is not parked a second time.
      platform::LogWarning("Replayed request refused again: signing out");
      delegate->clearSession();
      return;
    }
    // No reply at all: the caller hears it through notDelivered.
    APIManager::validateThenComplete(reply, again, handler, notDelivered);
  });
}
