// The app's HTTP client. A service hands it an APIRequest and a completion
// for one reply record; the client checks reachability, sends the request
// with the common headers, logs the exchange, parks 401 replies for the
// token refresh and delivers every other reply decoded, on the main loop.
// A reply is decoded and its log text built off the main loop (the web
// client's reply queue); hiding the loader, printing the log and the
// callbacks run on the main loop, in the order the replies arrived.
//
// For every request of the screens on show exactly one of the two callbacks
// runs, once, on the main loop: the completion whenever a reply came back
// (decoded or failed), or notDelivered (after the "Sorry" alert) when the
// request was refused offline, the transport failed without a reply (a reply
// over ReplyLimits::kMaxBodyBytes counts as such a failure), or a 401 came
// that no token refresh can follow (no login record or no refresh token, or
// nobody signed in when it was sent: the alert shows the reply's "Message",
// else kNotAuthorizedMessage). A 401 is parked for the refresh only for a
// request sent while someone was signed in (SessionActions::signedIn); the
// sign-in, the invitation check and the password requests are sent with
// nobody signed in. A request parked on a 401 keeps both callbacks: the
// replay runs the one its outcome calls for.
//
// Where the screens that sent a request have gone (a sign-out, a sign-in or
// a role switch since, see SignInSession), its reply, whatever it is (a
// success, a failure, a 401, a failed transfer), reaches nothing of the
// app: it is logged with one line saying so, and NEITHER callback runs, so
// no key is stored, no screen, badge, toast or alert shows, and the loader,
// which belongs to the screens on show, is left as it is. The requests of
// the sign-in itself, the token refresh and Logout, are dropped only once
// their sign-in has ended: a role switch leaves them to be answered, so
// rotated tokens are stored. A caller must not keep state of its own
// waiting for such a reply beyond its screens: a screen's dispatch group
// goes with the screen (its notify never runs), the token refresh's
// single-flight flag is cleared with its sign-in, and what was parked is
// dropped with its screens. A replay only ever carries requests of the
// screens on show. The sign-in request is answered in the session it was
// sent in (its reply starts the next one), and so is Logout (its reply ends
// the session).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "Facility/Network/APIRequest.h"
#include "Facility/Network/DataResponse.h"
#include "Facility/Network/ReplyHandler.h"
#include "Facility/Network/TokenRefreshParking.h"
#include "Facility/Storage/SignInSession.h"
#include "Facility/Widgets/AAction.h"
#include "Facility/Widgets/AlertPresenter.h"

class APIManager {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  using NotDelivered = TokenRefreshParking::NotDelivered;
  using RequestHandle = std::uint64_t;

  static constexpr const char* kOfflineMessage =
      "No internet connection available, Please connect to internet to proceed";
  static constexpr const char* kNotAuthorizedMessage =
      "The server did not accept your sign-in for this request. Please sign in and try again";

  // A reply as it reaches the main loop: the exchange, what the caller's
  // read made of it, the "Message" of a 401 reply (both read off the main
  // loop), the sign-in session and the screens the request was sent in and
  // whether someone was signed in then.
  struct Reply {
    HTTPExchange exchange;
    std::shared_ptr<void> read;
    std::optional<std::string> refusalMessage;
    SignInSession::Number session = 0;
    SignInSession::Number screens = 0;
    bool sentSignedIn = false;
  };
  using ReplyCompletion = std::function<void(const Reply&)>;

  static APIManager& shared();

  template <wire::WireRecord R>
  static std::optional<RequestHandle> sendIfReachable(const APIRequestPtr& request,
                                                      std::function<void(DataResponse<R>)> completion,
                                                      NotDelivered notDelivered = nullptr) {
    return sendIfReachableWith(request, ReplyHandler::decoding<R>(std::move(completion)), std::move(notDelivered));
  }

  // The same for any handler (a replay's, or an empty one).
  static std::optional<RequestHandle> sendIfReachableWith(const APIRequestPtr& request, ReplyHandler handler,
                                                          NotDelivered notDelivered = nullptr);
  // Sends without the reachability check, in the sign-in session on show;
  // `read` (may be empty) runs off the main loop for any reply but a 401,
  // and completion gets the reply in a later main-loop turn after it is
  // logged. Used by the replay of parked requests too.
  RequestHandle request(const APIRequestPtr& request, ReplyHandler::Read read, ReplyCompletion completion);

  static Headers headers();
  // Builds what goes over the wire for a request (URL, headers, body).
  struct Prepared {
    std::string url;
    Headers sessionHeaders;  // Accept and Authorization, as the log shows them
    Headers headers;
    std::optional<std::string> body;
  };
  static Prepared prepare(const APIRequest& request);

  // True for the requests of the sign-in itself rather than of a screen: a
  // role switch does not end them.
  static bool belongsToSignIn(const APIRequest& request);
  // The reply's sign-in or screens, as the request belongs, have ended.
  static bool askerEnded(const Reply& reply, const APIRequest& request);

  // Hides the loader, then runs the callback the reply calls for; a reply of
  // ended screens does neither.
  static void validateThenComplete(const Reply& reply, const APIRequestPtr& request, const ReplyHandler& handler,
                                   const NotDelivered& notDelivered);
  enum class Verdict {
    kDeliver,       // the reply goes to the caller
    kNotDelivered,  // the alert is shown; notDelivered runs
    kHeld,          // parked for the refresh, or its asker has gone: no callback runs
  };
  static Verdict validateResponse(const Reply& reply, const APIRequestPtr& request, const ReplyHandler& handler,
                                  const NotDelivered& notDelivered);
  // The exchange block (with the session's headers) and the raw-reply block
  // of the log; pure, so it runs off the main loop.
  struct LogBlocks {
    std::string exchange;
    std::string raw;
  };
  static LogBlocks logBlocks(const HTTPExchange& exchange, const APIRequest& request, const std::string& url,
                             const Headers& sessionHeaders, const std::stop_token& stop = {});

 private:
  APIManager() = default;
  RequestHandle next_ = 1;
};

// The common "Sorry" alert for a failed reply: the given message, else the
// failure's description; on the given screen, else the top screen; nothing
// when there is none.
void showResponseErrorAlert(uikit::ViewControllerPtr on, std::optional<std::string> message,
                            std::vector<AAction> actions, AlertPresenter::Handler handler,
                            const std::optional<AFError>& error);

template <class R>
void showResponseErrorAlert(uikit::ViewControllerPtr on, std::optional<std::string> message,
                            std::vector<AAction> actions, AlertPresenter::Handler handler,
                            const DataResponse<R>& response) {
  showResponseErrorAlert(std::move(on), std::move(message), std::move(actions), std::move(handler), response.error);
}
