/*
 * Sends web requests and decides what becomes of each reply. A request is first turned into a URL,
 * headers and body; its reply is logged and read off the main loop, then handed back to the main
 * loop. There the session and screen numbers noted at sending are compared with the current ones,
 * before the reply is delivered, parked for a token refresh, reported as not delivered or dropped.
 * Callers that need this check go through the reachability entry point, as the plain request only
 * passes the reply on.
 */
#include "Facility/Network/APIManager.h"

#include <strings.h>

#include <cctype>
#include <string_view>

#include "Facility/Models/GeneralResponseModel.h"
#include "Facility/Network/ExchangeLog.h"
#include "Facility/Network/HTTPSession.h"
#include "Facility/Storage/LocalStorage.h"
#include "Facility/Storage/SessionActions.h"
#include "Facility/Network/NetworkReachability.h"
#include "Facility/Network/URLEncoding.h"
#include "Facility/Widgets/AppLoader.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Utf8.h"

namespace {

// HTTP header names ignore case, hence strcasecmp. The view points into the response's own
// headers, so it must not outlive them; it is empty when the header is missing.
std::string_view contentType(const HTTPURLResponse& response) {
  for (const auto& [name, value] : response.headers) {
    if (strcasecmp(name.c_str(), "Content-Type") == 0) return value;
  }
  return {};
}

// What the off-main read of a reply hands the main loop.
struct StagedReply {
  APIManager::LogBlocks log;
  std::optional<std::string> refusalMessage;
  // Result of the caller's own read with its type erased; null for a 401 or when no read was
  // given.
  std::shared_ptr<void> read;
};

// The "Message" of a 401 reply, when it has one.
std::optional<std::string> RefusalMessageOf(const std::string& body, const std::stop_token& stop) {
  auto decoded = wire::decode<GeneralResponseModel>(body, stop);
  // A body that does not decode, or a read that was stopped, counts as having no message, which
  // leads to the fixed text later.
  if (!decoded.ok()) return std::nullopt;
  return decoded->message;
}

void showSorry(std::optional<std::string> message) {
  if (auto top = LocalStorage::topViewControllerOfSceneWindow()) {
    AlertPresenter::showAlert(*top, "Sorry", std::move(message), uikit::AlertControllerStyle::kAlert, {AAction::Ok});
  }
}

}  // namespace

APIManager& APIManager::shared() {
  // Never deleted, so the instance stays usable during static destruction at exit.
  static APIManager* manager = new APIManager();
  return *manager;
}

std::optional<APIManager::RequestHandle> APIManager::sendIfReachableWith(const APIRequestPtr& request,
                                                                         ReplyHandler handler,
                                                                         NotDelivered notDelivered) {
  if (!NetworkReachability::shared().isNetworkReachable) {
    AppLoader::shared().hide();
    showSorry(kOfflineMessage);
    // Posted instead of called here, so the caller hears of the failure in a later turn, after
    // std::nullopt was returned.
    if (notDelivered) platform::RunLoop::main().async(std::move(notDelivered));
    return std::nullopt;
  }
  // Copied, not moved out: the handler must stay whole, because a parked request takes it along,
  // read included.
  ReplyHandler::Read read = handler.read;
  return shared().request(request, std::move(read),
                          [request, handler = std::move(handler),
                           notDelivered = std::move(notDelivered)](const Reply& reply) {
                            validateThenComplete(reply, request, handler, notDelivered);
                          });
}

APIManager::Headers APIManager::headers() {
  std::string authorization;
  if (auto session = LocalStorage::currentSession()) {
    if (auto record = session->currentLoginEntity()) {
      // A blank token counts as none. The Authorization header is then still listed, with an empty
      // value.
      if (record->accesstoken && !platform::Utf8::isBlank(*record->accesstoken)) authorization = "Bearer " + *record->accesstoken;
    }
  }
  return {{"Accept", "application/json"}, {"Authorization", authorization}};
}

APIManager::Prepared APIManager::prepare(const APIRequest& request) {
  Prepared out;
  out.url = request.apiName.urlString();
  out.sessionHeaders = headers();
  // sessionHeaders stays as it is for the log; a Content-Type added below goes only into the
  // headers that are sent.
  out.headers = out.sessionHeaders;
  // With the default encoding the method decides: GET, HEAD and DELETE carry parameters in the
  // URL, the others in a form body.
  bool inQuery = request.encodingType == RequestType::queryString ||
                 (request.encodingType == RequestType::default_ &&
                  (request.method == HTTPMethod::GET || request.method == HTTPMethod::HEAD ||
                   request.method == HTTPMethod::DELETE));
  if (request.params) {
    std::string query = URLEncoding::query(*request.params);
    if (inQuery) {
      // For the query a=1, a URL ending in /x becomes /x?a=1, and one ending in /x?b=2 becomes
      // /x?b=2&a=1.
      if (!query.empty()) out.url += (out.url.find('?') == std::string::npos ? "?" : "&") + query;
    } else {
      out.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
      out.body = std::move(query);
    }
  }
  return out;
}

APIManager::RequestHandle APIManager::request(const APIRequestPtr& request, ReplyHandler::Read read,
                                               ReplyCompletion completion) {
  Prepared prepared = prepare(*request);
  HTTPTransfer transfer;
  transfer.method = httpMethodName(request->method);
  transfer.url = prepared.url;
  transfer.headers = prepared.headers;
  transfer.body = std::move(prepared.body);
  // Noted at sending, because by the time the reply arrives the user may have signed out or
  // switched role.
  const SignInSession::Number session = SignInSession::current();
  const SignInSession::Number screens = SignInSession::screens();
  auto signedInSession = LocalStorage::currentSession();
  const bool signedIn = signedInSession && signedInSession->signedIn();
  // Off the main loop: the request is only read there, never changed.
  std::shared_ptr<const APIRequest> sent = request;
  auto offMain = [sent, url = prepared.url, logged = prepared.sessionHeaders, read = std::move(read)](
                     HTTPExchange& exchange, const std::stop_token& stop) -> std::shared_ptr<void> {
    auto staged = std::make_shared<StagedReply>();
    staged->log = logBlocks(exchange, *sent, url, logged, stop);
    // The caller's read is skipped for a 401, since validation never delivers one; only its
    // message is of use.
    if (exchange.response && exchange.response->statusCode == 401) {
      staged->refusalMessage = RefusalMessageOf(exchange.data, stop);
    } else if (read) {
      staged->read = read(exchange, stop);
    }
    return staged;
  };
  HTTPSession::shared().perform(
      std::move(transfer), std::move(offMain),
      [request, session, screens, signedIn, url = std::move(prepared.url),
       logged = std::move(prepared.sessionHeaders),
       completion = std::move(completion)](HTTPExchange exchange, std::shared_ptr<void> made) {
        // The loader belongs to the screens on show.
        if (screens == SignInSession::screens()) AppLoader::shared().hide();
        // The cast is unchecked: it relies on offMain returning a StagedReply, so the two must
        // change together.
        auto staged = std::static_pointer_cast<StagedReply>(std::move(made));
        // A reply given up at quit was never read: its short block is made here.
        LogBlocks log = staged ? std::move(staged->log) : logBlocks(exchange, *request, url, logged);
        platform::LogInfo(log.exchange);
        platform::LogInfo(log.raw);
        // The exchange is moved only now, because the fallback log above may still read it.
        Reply reply{std::move(exchange), staged ? std::move(staged->read) : nullptr,
                    staged ? std::move(staged->refusalMessage) : std::nullopt, session, screens, signedIn};
        // The caller hears the reply in a later turn than the log.
        platform::RunLoop::main().async([completion, reply = std::move(reply)] {
          if (completion) completion(reply);
        });
      });
  return next_++;
}

// Takes the URL and headers noted at sending instead of building them again, so the log stays true
// if the session has changed since. Without a response the status is 0 and both blocks carry the
// transport error. Any response, even a 404, is a "success" in the raw block.
APIManager::LogBlocks APIManager::logBlocks(const HTTPExchange& exchange, const APIRequest& request,
                                            const std::string& url, const Headers& sessionHeaders,
                                            const std::stop_token& stop) {
  // The reply is parsed and masked once for both blocks.
  const std::string error = exchange.transportError.value_or("unknown error");
  const std::string masked =
      exchange.response ? ExchangeLog::maskedReply(exchange.data, contentType(*exchange.response), stop) : std::string();
  const std::string described = exchange.response ? "[Status]: " + std::to_string(exchange.response->statusCode) +
                                                        " [Body]: " + masked
                                                  : "failure(sessionTaskFailed: " + error + ")";
  LogBlocks out;
  out.exchange = ExchangeLog::exchangeBlock(httpMethodName(request.method), url,
                                            exchange.response ? exchange.response->statusCode : 0, request.params,
                                            sessionHeaders, described);
  out.raw = ExchangeLog::rawBlock(url, exchange.response ? "success(" + masked + ")" : "failure(" + error + ")");
  return out;
}

bool APIManager::belongsToSignIn(const APIRequest& request) {
  const auto apiCase = request.apiName.apiCase();
  return apiCase == APIName::Case::GetAccessToken || apiCase == APIName::Case::Logout;
}

// Token and logout requests outlive a change of screens; the others do not. Sent at session 3,
// screens 5 and answered at session 3, screens 6, a token reply still counts while a building
// list's is dropped.
bool APIManager::askerEnded(const Reply& reply, const APIRequest& request) {
  return belongsToSignIn(request) ? reply.session != SignInSession::current()
                                  : reply.screens != SignInSession::screens();
}

void APIManager::validateThenComplete(const Reply& reply, const APIRequestPtr& request, const ReplyHandler& handler,
                                      const NotDelivered& notDelivered) {
  if (reply.screens == SignInSession::screens()) AppLoader::shared().hide();
  switch (validateResponse(reply, request, handler, notDelivered)) {
    case Verdict::kDeliver:
      if (handler.deliver) handler.deliver(reply.exchange, reply.read);
      break;
    case Verdict::kNotDelivered:
      if (notDelivered) notDelivered();
      break;
    // Neither callback runs here: the reply was dropped, the session was cleared, or the request
    // was parked together with both callbacks.
    case Verdict::kHeld: break;
  }
}

APIManager::Verdict APIManager::validateResponse(const Reply& reply, const APIRequestPtr& request,
                                                 const ReplyHandler& handler, const NotDelivered& notDelivered) {
  // The one place where a reply meets the session it was sent in: one whose
  // asker has gone changes nothing of what is on show.
  if (askerEnded(reply, *request)) {
    platform::LogWarning((reply.session != SignInSession::current() ? "Reply of an ended sign-in session dropped: "
                                                                     : "Reply of screens a role switch left dropped: ") +
                         request->apiName.path());
    return Verdict::kHeld;
  }
  // Null when there is no session or when it does not support parking, so each use below tests it.
  auto delegate = std::dynamic_pointer_cast<TokenRefreshParking>(LocalStorage::currentSession());
  const auto apiCase = request->apiName.apiCase();
  // Reported for every outcome, a failed transfer included, but only after the check above, so a
  // reply from an ended session cannot touch the current one.
  if (apiCase == APIName::Case::GetAccessToken && delegate) delegate->tokenRequestFinished();
  const HTTPExchange& exchange = reply.exchange;
  if (exchange.response) {
    // Every other status is delivered, a 500 too, so the handler has to look at the status itself.
    if (exchange.response->statusCode != 401) return Verdict::kDeliver;
    if (!belongsToSignIn(*request)) {
      // Only a request sent while signed in can wait for a new token. When park returns true, the
      // session holds the callbacks and the screens number; when false, the request ends here.
      if (reply.sentSignedIn && delegate && delegate->park(request, {handler, notDelivered, reply.screens})) {
        return Verdict::kHeld;
      }
      // No refresh can follow: the caller hears it as a failed transfer.
      const auto& message = reply.refusalMessage;
      showSorry(message && !platform::Utf8::isBlank(*message) ? *message : kNotAuthorizedMessage);
      return Verdict::kNotDelivered;
    }
    // A 401 to the token or logout request itself leaves nothing to refresh with, so the session
    // is cleared and no callback runs.
    if (delegate) delegate->clearSession();
    return Verdict::kHeld;
  }
  // Reached only without a response. The alert needs an error text, but the caller is told either
  // way.
  if (exchange.transportError) showSorry(*exchange.transportError);
  return Verdict::kNotDelivered;
}

// The given controller wins over the topmost one, and a given message over the error's text. With
// no controller to show on, it returns without calling the handler.
void showResponseErrorAlert(uikit::ViewControllerPtr on, std::optional<std::string> message,
                            std::vector<AAction> actions, AlertPresenter::Handler handler,
                            const std::optional<AFError>& error) {
  auto target = on ? on : LocalStorage::topViewControllerOfSceneWindow();
  if (!target) return;
  if (!message && error) message = error->localizedDescription;
  AlertPresenter::showAlert(*target, "Sorry", std::move(message), uikit::AlertControllerStyle::kAlert,
                            std::move(actions), std::move(handler));
}
