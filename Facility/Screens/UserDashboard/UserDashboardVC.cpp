/*
 * Runs the user's dashboard: two server requests fill the cards and the stored tap-and-go state,
 * while a Bluetooth engine reports the doors in range. Appearing, becoming active and
 * pull-to-refresh send the requests; the reply handlers hold the screen weakly, since it may be
 * gone by then. A repeating timer asks the engine for its device list, and the answer returns
 * through the delegate methods into arrDevices, which feeds the carousel and the page control. The
 * ID label's text doubles as state: it helps decide whether scanning starts and whether an empty
 * carousel is shown.
 */
#include "Facility/Screens/UserDashboard/UserDashboardVC.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "Facility/BLE+MainMethods/TarneloBLE.h"
#include "Facility/BLE+MainMethods/TarneloBLEKeys.h"
#include "Facility/Network/APIManager.h"
#include "Facility/Network/NetworkReachability.h"
#include "Facility/Screens/Common/DashboardNavigation.h"
#include "Facility/Screens/Common/StoryboardName.h"
#include "Facility/Screens/Common/SwitchUserVC.h"
#include "Facility/Screens/Floors/FloorSelectionVC.h"
#include "Facility/Screens/UserDashboard/DeviceCellNew.h"
#include "Facility/Screens/Visitors/InviteUserVC.h"
#include "Facility/Services/FailureToast.h"
#include "Facility/Services/ViewModelLoader.h"
#include "Facility/Storage/LocalStorage.h"
#include "Facility/Storage/SessionActions.h"
#include "Facility/Storage/SignInSession.h"
#include "Facility/Storage/UserDefaultsKey.h"
#include "Facility/Support/AppColor.h"
#include "Facility/Widgets/AAction.h"
#include "Facility/Widgets/AlertPresenter.h"
#include "Facility/Widgets/AppAlert.h"
#include "Facility/Widgets/AppLoader.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Facility/Widgets/CollapsingConstraints.h"
#include "Facility/Widgets/HudAlert.h"
#include "Facility/Widgets/LoaderMsg.h"
#include "Facility/Widgets/Validation.h"
#include "Facility/Widgets/ViewStyle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Foundation/Utf8.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Image.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Nib.h"
#include "Platform/UIKit/Storyboard.h"

namespace {

// Both delays let the outlet setter return before the styling runs; the icons are rounded from the
// width they have by then.
constexpr double kCardStyleDelay = 0.01;
constexpr double kSecondIconStyleDelay = 0.1;
constexpr std::size_t kMaskedDigits = 5;
// One more than the digits shown, so at least one character stays hidden and lastCharacters cannot
// count back past the start of the text.
constexpr std::size_t kMinimumMobileLength = 6;

// A whole base-10 number with an optional sign and nothing else; none for
// anything else, out-of-range values included.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
  // std::from_chars takes a leading minus but no plus, so one plus is cut off here while a minus
  // stays in digits. "+12" leaves "12"; "-12" stays whole, with "12" in unsigned_ for the digit
  // check.
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const std::string_view unsigned_ = !digits.empty() && digits.front() == '-' ? digits.substr(1) : digits;
  if (unsigned_.empty() || !std::all_of(unsigned_.begin(), unsigned_.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Both sizes differ only when a plus was cut and a minus follows it: "+-5" has the sizes 3, 2
  // and 1. "+5" has 2, 1 and 1 and passes.
  if (digits.size() != text.size() && unsigned_.size() != digits.size()) return std::nullopt;  // "+-5"
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
  // A value beyond 64 bits is reported through ec, so a long run of digits gives none and not a
  // wrapped number.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The stored "sensitivity" text as a number, when it is one.
std::optional<std::int64_t> storedSensitivity() {
  // This key holds the level as text; the same level is written as an integer under
  // TarneloBLEKeys::sensitivity.
  auto text = UserDefaultsAccess::getString(UserDefaultsKey::sensitivity);
  return text ? wholeNumber(*text) : std::nullopt;
}

// The first checked entry's value as a floor number; 0 when there is none.
template <class Entry>
std::int64_t checkedFloor(const std::optional<std::vector<Entry>>& list) {
  if (!list) return 0;
  for (const auto& entry : *list) {
    // The first checked entry settles the result, even when its value is missing or no whole
    // number: it then gives 0, and later checked entries are not looked at.
    if (entry.isChecked.value_or(false)) return wholeNumber(entry.valuee.value_or("0")).value_or(0);
  }
  return 0;
}

// The last n characters (code points) of the text, or none when it has fewer than min.
std::optional<std::string> lastCharacters(const std::string& text, std::size_t n, std::size_t min) {
  // Collects the byte offset at which each character starts, so the cut does not split a
  // multi-byte one. n must be at least 1 and not above min, or the index below leaves the vector.
  // For "1234567" with n 5 and min 6 there are seven offsets, the one at index 2 is taken, and
  // "34567" is returned.
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < text.size();) {
    starts.push_back(pos);
    const std::size_t length = platform::Utf8::sequenceLength(text, pos);
    // A length of 0 still moves on by one byte; otherwise the loop would not end.
    pos += length == 0 ? 1 : length;
  }
  if (starts.size() < min) return std::nullopt;
  return text.substr(starts[starts.size() - n]);
}

// Only adds to the dictionary. Nothing is stored until the caller writes it, so these keys go out
// in one write with the others.
void setIntegerIfAbsent(platform::Value::Dictionary& changes, std::int64_t value, const char* key) {
  // Floors chosen on the floor screen outlive every reply; logout removes them.
  if (!platform::UserDefaults::standard().objectForKey(key)) changes.emplace(key, platform::Value(value));
}

void styleCard(uikit::View& view) {
  view.setBackgroundColor(AppColor::white());
  ViewStyle::setShadow(view, AppColor::black(), 1, 2, 0.4F, 3);
}

void makeRoundIcon(const std::weak_ptr<uikit::ImageView>& weak) {
  auto icon = weak.lock();
  if (!icon) return;
  // The pending layout runs first, because the radius is taken from the width once and does not
  // follow a later change of size. An icon 50 points wide gets a radius of 25, a circle.
  icon->layoutIfNeeded();
  ViewStyle::setCornerRadius(*icon, icon->frame().width() / 2);
  ViewStyle::setBorderWidth(*icon, 1);
  ViewStyle::setBorderColor(*icon, AppColor::green());
}

// The engine's error as an "Alert" on the top screen of the window's root.
void alertOnTop(const BleSdkErrorPtr& error) {
  // The engine can report while another screen covers the dashboard, so the alert goes to
  // whichever is on top. With no such screen the error is not shown.
  auto top = LocalStorage::topViewControllerOfSceneWindow();
  if (!top) return;
  AlertPresenter::showAlert(*top, AppAlert(AppAlert::Alert).rawValue(),
                            error ? std::optional<std::string>(error->errorMessage()) : std::nullopt,
                            uikit::AlertControllerStyle::kAlert, {AAction::Okay});
}

// The reply when it decoded and says IsSuccess; otherwise the "Sorry" alert
// (on the screen, else the top one) or the failure toast, and none.
template <class R>
const R* successfulReply(const uikit::ViewControllerPtr& screen, const DataResponse<R>& response) {
  // The pointer returned on success points into response, so it is valid only as long as the
  // caller's response lives.
  if (!response.value) {
    showResponseErrorAlert(screen, std::nullopt, {AAction::Ok}, nullptr, response);
    return nullptr;
  }
  // A reply without the flag counts as failed.
  if (!response.value->isSuccess.value_or(false)) {
    showFailureToast(response, response.value->message);
    return nullptr;
  }
  return &*response.value;
}

// Does nothing without a session, a login record or a non-blank key. It needs no screen, so the
// refresh closures, which hold none, can call it as well as initialiseEngine.
void initialiseEngineFromStoredLogin() {
  auto session = LocalStorage::currentSession();
  auto record = session ? session->currentLoginEntity() : nullptr;
  if (!record || !record->apikey || platform::Utf8::isBlank(*record->apikey)) return;
  TarneloBLE::shared().initSdkWithApiURL(UserDefaultsAccess::storedServerUrl(), *record->apikey);
}

}  // namespace

// ---- outlets ----

void UserDashboardVC::setVwInviteMsg(const std::shared_ptr<uikit::View>& view) {
  vwInviteMsg_ = view;
  if (view) view->setBackgroundColor(AppColor::green());
}

void UserDashboardVC::setVwInviteLabel(const std::shared_ptr<uikit::View>& view) {
  vwInviteLabel_ = view;
  if (view) view->setBackgroundColor(AppColor::paleGray());
}

void UserDashboardVC::setVwInviteVisitorInner(const std::shared_ptr<uikit::View>& view) {
  vwInviteVisitorInner_ = view;
  if (!view) return;
  view->setBackgroundColor(AppColor::green());
  ViewStyle::setCornerRadius(*view, 10);
}

void UserDashboardVC::setVwBleCard(const std::shared_ptr<uikit::View>& view) {
  vwBleCard_ = view;
  if (!view) return;
  view->setBackgroundColor(uikit::Color(0 / 255.0, 73 / 255.0, 118 / 255.0, 1));
  // Weak, so the pending styling neither keeps the card alive nor touches one that is gone.
  std::weak_ptr<uikit::View> weak = view;
  platform::RunLoop::main().asyncAfter(kCardStyleDelay, [weak] {
    auto card = weak.lock();
    if (!card) return;
    ViewStyle::setCornerRadius(*card, 5);
    ViewStyle::setShadow(*card, AppColor::black(), 1, 2, 0.4F, 3);
  });
}

void UserDashboardVC::setPageControl(const std::shared_ptr<uikit::PageControl>& control) {
  pageControl_ = control;
  if (!control) return;
  control->pageIndicatorTintColor = uikit::Color::gray();
  control->currentPageIndicatorTintColor = AppColor::green();
}

void UserDashboardVC::setVwDevice(const std::shared_ptr<uikit::View>& view) {
  vwDevice_ = view;
  if (!view) return;
  styleCard(*view);
  // Visible at first; afterwards each device list answer decides whether the card is shown.
  view->setHidden(false);
}

void UserDashboardVC::setVwParkingSpace(const std::shared_ptr<uikit::View>& view) {
  vwParkingSpace_ = view;
  if (view) styleCard(*view);
}

void UserDashboardVC::setVwInviteVisitor(const std::shared_ptr<uikit::View>& view) {
  vwInviteVisitor_ = view;
  if (view) styleCard(*view);
}

void UserDashboardVC::setColViewDevice(const std::shared_ptr<uikit::CollectionView>& view) {
  colViewDevice_ = view;
  // Registered under the same identifier with which the cells are dequeued. The nib must already
  // be declared by name, which registerScene does before it registers the scene.
  if (view) view->registerNib(uikit::Nib::named(DeviceCellNew::kNibName), DeviceCellNew::kNibName);
}

void UserDashboardVC::setVwCarBike(const std::shared_ptr<uikit::View>& view) {
  vwCarBike_ = view;
  if (!view) return;
  ViewStyle::setCornerRadius(*view, 5);
  ViewStyle::setBorderWidth(*view, 1);
  ViewStyle::setBorderColor(*view, AppColor::green());
}

void UserDashboardVC::setImgVwBackFirst(const std::shared_ptr<uikit::ImageView>& view) {
  imgVwBackFirst_ = view;
  if (!view) return;
  std::weak_ptr<uikit::ImageView> weak = view;
  platform::RunLoop::main().asyncAfter(kCardStyleDelay, [weak] { makeRoundIcon(weak); });
}

void UserDashboardVC::setImgVwBackSecond(const std::shared_ptr<uikit::ImageView>& view) {
  imgVwBackSecond_ = view;
  if (!view) return;
  std::weak_ptr<uikit::ImageView> weak = view;
  platform::RunLoop::main().asyncAfter(kSecondIconStyleDelay, [weak] { makeRoundIcon(weak); });
}

// ---- life cycle ----

UserDashboardVC::~UserDashboardVC() {
  // 0 stands for no observer, as in viewDidLoad. The poll needs no stop here: its closure holds
  // the screen weakly and invalidates the timer at the next tick.
  if (becameActiveObserver_ != 0) platform::NotificationCenter::defaultCenter().removeObserver(becameActiveObserver_);
}

void UserDashboardVC::viewDidLoad() {
  SuperViewController::viewDidLoad();
  std::weak_ptr<UserDashboardVC> weak = sharedAs<UserDashboardVC>();

  // Held weakly: the screen holds refreshControl and the control holds this closure, so a strong
  // capture would form a cycle.
  refreshControl->addTarget(refreshControl, [weak](uikit::Control&) {
    if (auto self = weak.lock()) self->refreshStackViewContents();
  }, uikit::kControlEventValueChanged);
  if (auto scroll = scrollView()) scroll->setRefreshControl(refreshControl);

  auto& defaults = platform::UserDefaults::standard();
  auto storedTag = defaults.stringForKey(TarneloBLEKeys::tagId);
  // Without a stored tag the leave to punch is withdrawn; a reply that brings a tag sets it to 1
  // again.
  if (!storedTag || storedTag->empty()) (void)defaults.setInteger(0, TarneloBLEKeys::shouldAllowPunch);

  auto self = sharedAs<UserDashboardVC>();
  facilityAdminTypeRightBarButtonsItemDelegate = self;
  userTypeRightBarButtonsItemDelegate = self;
  // Set before initialiseEngine below, so that the outcome of the initialisation is reported to
  // this screen.
  TarneloBLE::shared().setBleManagerDelegate(self);

  setupNavigationBar("Dashboard");
  initialiseEngine();
  startPollIfStopped();

  // A repeated call adds no second observer, which would double the reloads and overwrite the
  // first id, leaving that observer without removal.
  if (becameActiveObserver_ == 0) {
    becameActiveObserver_ = LocalStorage::observeDidBecomeActive([weak](const platform::Notification&) {
      if (auto screen = weak.lock()) screen->becameActive();
    });
  }
}

void UserDashboardVC::viewWillAppear(bool animated) {
  SuperViewController::viewWillAppear(animated);
  // Called directly so that the scroll content is sized at once from the stack's current frame.
  viewDidLayoutSubviews();
  // becameActive compares itself with this entry, so only the dashboard on show reloads when the
  // app becomes active.
  if (auto session = LocalStorage::currentSession()) session->setSessionCurrentController(sharedAs<UserDashboardVC>());
  requestBothWithLoader();
  // Judged by the label's present text, that is, by what the last handled dashboard reply left
  // there.
  if (!showsNoTag()) TarneloBLE::shared().startScanWithTapAndGoWithTapAndGoEnabled(true);
  // The carousel follows the readers in range again after any navigation.
  startPollIfStopped();
}

void UserDashboardVC::viewWillDisappear(bool animated) {
  SuperViewController::viewWillDisappear(animated);
  // No list is asked for while the screen is away; viewWillAppear starts the poll again. Clearing
  // the session's entry likewise keeps becameActive from reloading a dashboard that is not on
  // show.
  stopPoll();
  if (auto session = LocalStorage::currentSession()) session->setSessionCurrentController(nullptr);
}

void UserDashboardVC::viewDidLayoutSubviews() {
  SuperViewController::viewDidLayoutSubviews();
  auto scroll = scrollView();
  auto stack = stackView();
  auto container = containerView();
  if (!scroll || !stack || !container) return;
  // The content ends 30 points below the stack: with the frame the scene gives it, y 20 and height
  // 760, that is 810. Until all three outlets are set nothing is sized.
  const double height = stack->frame().y() + stack->frame().height() + 30;
  const double width = scroll->frame().width();
  container->setFrame(uikit::Rect(0, 0, width, height));
  scroll->setContentSize(uikit::Size{width, height});
}

// ---- requests ----

void UserDashboardVC::initialiseEngine() { initialiseEngineFromStoredLogin(); }

void UserDashboardVC::requestBothWithLoader() {
  std::weak_ptr<UserDashboardVC> weak = sharedAs<UserDashboardVC>();
  ViewModelLoader::showWithBlankMessage();
  // The two requests are independent, so neither handler may rely on the other having run. The
  // appearance variant lets the visitor reply start a scan itself; on a refresh that is left to
  // the closure that waits for both.
  vmUserDashboard->requestUserDashboard(
      [weak](DataResponse<MDLUserDashboard> response) { handleDashboardReply(weak, response); });
  vmBaseVisitor->requestBaseVisitor([weak](DataResponse<MDLBaseVisitor> response) {
    handleBaseVisitorReply(weak, response, ReplyVariant::appearance);
  });
}

void UserDashboardVC::handleDashboardReply(const std::weak_ptr<UserDashboardVC>& screen,
                                           const DataResponse<MDLUserDashboard>& response) {
  const MDLUserDashboard* successful = successfulReply(screen.lock(), response);
  if (!successful) return;
  const MDLUserDashboard& reply = *successful;
  // A failed reply has been reported above even if the screen is gone. From here on the work needs
  // the screen, the write of the tag included.
  auto self = screen.lock();
  if (!self) return;
  // An absent flag hides the card.
  if (auto invite = self->vwInviteVisitor()) invite->setHidden(!reply.isInviteVisitor.value_or(false));

  auto card = self->vwBleCard();
  auto lbID = self->lbID();
  if (reply.tagId && !platform::Utf8::isBlank(*reply.tagId)) {
    self->tagId = reply.tagId;
    // The tag and the leave to punch with it are one state: one write.
    (void)UserDefaultsAccess::setValues({{TarneloBLEKeys::shouldAllowPunch, platform::Value(std::int64_t{1})},
                                         {TarneloBLEKeys::tagId, platform::Value(*reply.tagId)}});
    if (card) CollapsingConstraints::setHiddenCollapsing(card, false, uikit::LayoutAttribute::kHeight);
    if (lbID) lbID->setText("ID: " + *reply.tagId);
  } else {
    if (card) CollapsingConstraints::setHiddenCollapsing(card, true, uikit::LayoutAttribute::kHeight);
    // showsNoTag compares the label with exactly this constant. Another text here would make the
    // screen count as having a tag and start scans on appearance.
    if (lbID) lbID->setText(std::string(kNoTagText));
  }

  if (auto label = self->lbUsername()) label->setText("Hi " + reply.name.value_or("there") + ",");
  if (reply.mobile) {
    // "1234567890" is shown as "Mobile: XXXXX67890". The five X are fixed and do not tell how many
    // characters are hidden. A number of five characters or fewer leaves the label as it was.
    if (auto tail = lastCharacters(*reply.mobile, kMaskedDigits, kMinimumMobileLength)) {
      if (auto label = self->lbMobileNumber()) label->setText("Mobile: XXXXX" + *tail);
    }
  }
  if (auto label = self->lbBike()) label->setText(reply.bikeSpace);
  if (auto label = self->lbCar()) label->setText(reply.carSpace);
  // Kept for the floor screen, which receives the list when the tap-and-go card is tapped.
  self->arrBuilding = reply.buildingList;
}

void UserDashboardVC::handleBaseVisitorReply(const std::weak_ptr<UserDashboardVC>& screen,
                                             const DataResponse<MDLBaseVisitor>& response, ReplyVariant variant) {
  const MDLBaseVisitor* successful = successfulReply(screen.lock(), response);
  if (!successful) return;
  const MDLBaseVisitor& reply = *successful;
  // The checked entry of the up list gives the destination floor, that of the down list the
  // selected floor; a list without one gives 0.
  const std::int64_t destination = checkedFloor(reply.defaultUpList);
  const std::int64_t selected = checkedFloor(reply.defaultDownList);
  auto self = screen.lock();
  // An absent tag clears the member too; a door tap then ends in an alert and not in a punch.
  if (self) self->tagId = reply.tagId;

  // Runs even when the screen is gone, since it touches the stored state and the engine but no
  // view.
  if (reply.tagId) {
    // What tap-and-go starts from, in one write.
    const std::int64_t sensitivity = storedSensitivity().value_or(1);
    platform::Value::Dictionary state{{TarneloBLEKeys::shouldAllowPunch, platform::Value(std::int64_t{1})},
                                      {TarneloBLEKeys::tagId, platform::Value(*reply.tagId)},
                                      {TarneloBLEKeys::sensitivity, platform::Value(sensitivity)}};
    setIntegerIfAbsent(state, destination, TarneloBLEKeys::destinationFloor);
    setIntegerIfAbsent(state, selected, TarneloBLEKeys::selectedFloor);
    setIntegerIfAbsent(state, 0, TarneloBLEKeys::boardingFloor);
    (void)UserDefaultsAccess::setValues(state);
    auto& engine = TarneloBLE::shared();
    engine.insertTapAndGoDataWithTag(*reply.tagId, 0, destination, selected, sensitivity);
    // On a refresh the closure waiting for both requests starts the scan, after it has initialised
    // the engine and set its level.
    if (variant == ReplyVariant::appearance) engine.startScan();
  }
  // An absent or empty list leaves the categories already held in place, for the invitation
  // screen.
  if (self && reply.visitorCategoryList && !reply.visitorCategoryList->empty()) {
    self->arrCategories = *reply.visitorCategoryList;
  }
}

void UserDashboardVC::refreshStackViewContents() {
  // Copied so that the closures keep the control and not the screen: the spinner can be ended
  // after the screen is gone.
  auto control = refreshControl;
  if (!NetworkReachability::shared().isNetworkReachable) {
    // Offline no request is sent, but the engine is still initialised from the stored login and
    // told to scan.
    platform::RunLoop::main().async([control] {
      initialiseEngineFromStoredLogin();
      TarneloBLE::shared().startScan();
      control->endRefreshing();
      platform::RunLoop::main().asyncAfter(kOfflineRefreshEndDelay, [control] { control->endRefreshing(); });
    });
    return;
  }
  std::weak_ptr<UserDashboardVC> weak = sharedAs<UserDashboardVC>();
  // Copies share the group; a request that gets no reply leaves it too, so
  // the refresh always ends.
  platform::DispatchGroup joined = group;
  // Each enter comes before its request and needs a matching leave, from the reply closure or the
  // one for no reply. Entering later could let the group run empty too early; a leave left out
  // would keep the refresh spinning.
  joined.enter();
  vmUserDashboard->requestUserDashboard(
      [weak, joined](DataResponse<MDLUserDashboard> response) mutable {
        (void)joined.leave();
        handleDashboardReply(weak, response);
      },
      [joined]() mutable { (void)joined.leave(); });
  joined.enter();
  vmBaseVisitor->requestBaseVisitor(
      [weak, joined](DataResponse<MDLBaseVisitor> response) mutable {
        (void)joined.leave();
        handleBaseVisitorReply(weak, response, ReplyVariant::refresh);
      },
      [joined]() mutable { (void)joined.leave(); });
  // Runs once both requests have left the group, whether they succeeded, failed or got no reply.
  // It captures only the control, so it also completes without the screen.
  joined.notify([control] {
    initialiseEngineFromStoredLogin();
    auto& engine = TarneloBLE::shared();
    // The level chosen on the sensitivity screen stays; only a missing or
    // unreadable one falls back to the lowest, both of its keys in one write.
    std::int64_t level = 1;
    // With "3" stored, level becomes 3 and only the integer key is written. With nothing stored,
    // or a text such as "high", level is 1, and both "1" as text and 1 as an integer are written.
    platform::Value::Dictionary changes;
    if (auto stored = storedSensitivity()) {
      level = *stored;
    } else {
      changes.emplace(UserDefaultsKey::sensitivity.value, platform::Value("1"));
    }
    changes.emplace(TarneloBLEKeys::sensitivity, platform::Value(level));
    (void)UserDefaultsAccess::setValues(changes);
    engine.sensitityLevel = level;
    engine.isTapAndGoEnabled = true;
    control->endRefreshing();
    // Last, so that the scan starts with the level and the tap-and-go flag already set.
    engine.startScan();
  });
}

void UserDashboardVC::becameActive() {
  auto session = LocalStorage::currentSession();
  // The app may become active while another screen is on show. The dashboard then does nothing
  // here, and its next viewWillAppear sends the requests.
  if (!session || session->sessionCurrentController() != sharedAs<UserDashboardVC>()) return;
  requestBothWithLoader();
  initialiseEngine();
  if (!showsNoTag()) TarneloBLE::shared().startScanWithTapAndGoWithTapAndGoEnabled(true);
}

bool UserDashboardVC::showsNoTag() const {
  // A missing label or any other text gives false, so the callers then go on as if there were a
  // tag.
  auto label = lbID();
  return label && label->text() == std::optional<std::string>(kNoTagText);
}

// ---- poll ----

void UserDashboardVC::startPollIfStopped() {
  // Both viewDidLoad and viewWillAppear call this. A second timer would replace the first in the
  // member, and stopPoll could no longer reach the one still running.
  if (timer && timer->isValid()) return;
  std::weak_ptr<UserDashboardVC> weak = sharedAs<UserDashboardVC>();
  timer = platform::Timer::scheduledTimer(kPollInterval, true, [weak](platform::Timer& fired) {
    if (auto self = weak.lock()) {
      self->fireTimer();
    } else {
      // Once the screen is gone nobody calls stopPoll, so the repeating timer ends itself.
      fired.invalidate();
    }
  });
}

void UserDashboardVC::stopPoll() {
  if (timer) timer->invalidate();
  timer.reset();
}

// The list does not come back from this call but through onGetDeviceListSuccessWithSuccessMsg or
// its failure counterpart.
void UserDashboardVC::fireTimer() { TarneloBLE::shared().getDeviceList(); }

// ---- carousel ----

void UserDashboardVC::showDevices(const std::vector<BLEDeviceEntry>& devices) {
  // With a tag the card is shown even for an empty list; without one it is shown only while there
  // is a door. One door shows no page dots, two or more do.
  const bool noTag = showsNoTag();
  auto card = vwDevice();
  if (!noTag && card) card->setHidden(false);
  // Replaced before reloadData, because the data source methods take both the count and the names
  // from arrDevices.
  arrDevices = devices;
  if (auto carousel = colViewDevice()) carousel->reloadData();
  if (auto pages = pageControl()) {
    pages->setHidden(arrDevices.size() < 2);
    pages->setNumberOfPages(static_cast<long>(arrDevices.size()));
  }
  if (noTag && card) card->setHidden(arrDevices.empty());
}

long UserDashboardVC::collectionViewNumberOfItemsInSection(uikit::CollectionView&, long) {
  return static_cast<long>(arrDevices.size());
}

std::shared_ptr<uikit::CollectionViewCell> UserDashboardVC::collectionViewCellForItemAtIndexPath(
    uikit::CollectionView& view, const uikit::IndexPath& indexPath) {
  auto cell = std::dynamic_pointer_cast<DeviceCellNew>(
      view.dequeueReusableCellWithReuseIdentifier(DeviceCellNew::kNibName, indexPath));
  // A plain cell stands in when no DeviceCellNew comes back, so the carousel always gets a cell.
  if (!cell) return std::make_shared<uikit::CollectionViewCell>();
  std::string name;
  // The list is replaced with each answer of the engine, so the index is checked against its
  // present size. Out of range, or without a "device_name", the name stays empty.
  if (indexPath.item() >= 0 && static_cast<std::size_t>(indexPath.item()) < arrDevices.size()) {
    const auto& entry = arrDevices[static_cast<std::size_t>(indexPath.item())];
    if (auto found = entry.find("device_name"); found != entry.end()) name = found->second;
  }
  // Set even when empty, or a reused cell would go on showing the name of its earlier door.
  if (auto label = cell->lbDeviceName.lock()) label->setText(name);
  return cell;
}

uikit::Size UserDashboardVC::collectionViewLayoutSizeForItemAtIndexPath(uikit::CollectionView& view,
                                                                        const uikit::IndexPath&) {
  // One door fills the whole carousel, so one item is one page. scrollViewDidScroll counts pages
  // by this width and relies on the line spacing of 0 as well.
  return view.frame().size;
}

double UserDashboardVC::collectionViewLayoutMinimumLineSpacingForSectionAtIndex(uikit::CollectionView&, long) {
  return 0;
}

void UserDashboardVC::scrollViewDidScroll(uikit::ScrollView& scrollView) {
  auto carousel = colViewDevice();
  auto pages = pageControl();
  if (!carousel || !pages) return;
  const double width = carousel->frame().width();
  // Adding half a width makes the page change at the midpoint. At a width of 335, an offset of 160
  // gives 327 / 335 = 0, and an offset of 200 gives 367 / 335 = 1.
  const double position = scrollView.contentOffset().x + width / 2;
  // Narrower than one point there is no page to compute: the page stays.
  if (!std::isfinite(width) || !std::isfinite(position) || std::trunc(width) < 1) return;
  // Keeps both conversions within the range of long, since converting a larger double is
  // undefined. The check above leaves step at 1 or more, so the division has no zero divisor.
  constexpr double kLimit = static_cast<double>(std::numeric_limits<long>::max() / 2);
  const long whole = static_cast<long>(std::clamp(std::trunc(position), -kLimit, kLimit));
  const long step = static_cast<long>(std::min(std::trunc(width), kLimit));
  pages->setCurrentPage(whole / step);
}

void UserDashboardVC::scrollViewDidEndDecelerating(uikit::ScrollView&) {
  auto carousel = colViewDevice();
  auto pages = pageControl();
  if (!carousel || !pages) return;
  auto visible = carousel->indexPathsForVisibleItems();
  if (visible.empty()) return;
  // Once the scroll has come to rest, the page is taken from the first visible item reported and
  // no longer computed from the offset.
  pages->setCurrentPage(visible.front().item());
}

void UserDashboardVC::collectionViewDidSelectItemAtIndexPath(uikit::CollectionView&,
                                                             const uikit::IndexPath& indexPath) {
  // The list may have shrunk since the cell was laid out; a tap with a stale index is ignored.
  if (indexPath.item() < 0 || static_cast<std::size_t>(indexPath.item()) >= arrDevices.size()) return;
  const BLEDeviceEntry entry = arrDevices[static_cast<std::size_t>(indexPath.item())];
  // Checked before the loader appears, so a tap without a tag leaves only the alert and no loader
  // to take down.
  if (!tagId) {
    AlertPresenter::showAlert(*this, AppAlert(AppAlert::Alert).rawValue(),
                              Validation(Validation::tagIdNotFound).rawValue(), uikit::AlertControllerStyle::kAlert,
                              {AAction::Ok});
    return;
  }
  AppLoader::shared().showWithMessage(sharedAs<UserDashboardVC>(), LoaderMsg(LoaderMsg::connecting).rawValue());
  std::string uniqueId;
  // An entry without this key passes an empty id to the engine.
  if (auto found = entry.find("unique_id"); found != entry.end()) uniqueId = found->second;
  // The outcome comes back through onCommandSendSuccessWithSuccessMsg or
  // onBleManagerFailureWithError, and both hide the loader. The delayed closure below is the
  // fallback for when neither is called.
  TarneloBLE::shared().makePunchWithTagId(*tagId, 0, 0, 0, uniqueId);
  // The loader is the screens' on show: after a sign-out or a role switch it
  // is another's.
  platform::RunLoop::main().asyncAfter(kPunchLoaderSeconds, [screens = SignInSession::screens()] {
    if (screens == SignInSession::screens()) AppLoader::shared().hide();
  });
}

// ---- engine ----

void UserDashboardVC::onInitSuccessWithSuccessMsg(const std::string& successMsg) {
  platform::LogInfo("SDK init success");
  AppToastAlert::show(ToastPosition::bottom, successMsg);
  auto& engine = TarneloBLE::shared();
  engine.startScanWithTapAndGoWithTapAndGoEnabled(true);
  // Asks for the first list at once, without waiting for the next tick of the poll.
  engine.getDeviceList();
}

void UserDashboardVC::onInitFailureWithError(const BleSdkErrorPtr& error) {
  platform::LogInfo("SDK init failure with message: " + (error ? error->errorMessage() : std::string()));
  alertOnTop(error);
}

void UserDashboardVC::onScanSuccessWithSuccessMsg(const std::string&) { platform::LogInfo("Scan started successfully"); }

void UserDashboardVC::onScanFailureWithError(const BleSdkErrorPtr& error) { alertOnTop(error); }

void UserDashboardVC::onBleManagerSuccessWithSuccessMsg(const std::string&) {}

void UserDashboardVC::onBleManagerFailureWithError(const BleSdkErrorPtr& error) {
  // The failure may belong to a punch still waiting under its loader, so the loader goes before
  // the message is shown.
  AppLoader::shared().hide();
  AppToastAlert::show(ToastPosition::bottom, error ? error->errorMessage() : std::string());
}

void UserDashboardVC::onCommandSendSuccessWithSuccessMsg(const std::string& successMsg) {
  AppLoader::shared().hide();
  // The text is captured by value, because the toast is shown from a closure that may run after
  // this call, when the reference could be dead.
  HudAlert::showSuccess([successMsg](bool) { AppToastAlert::show(ToastPosition::bottom, successMsg); });
}

void UserDashboardVC::onGetDeviceListSuccessWithSuccessMsg(const std::string&,
                                                           const std::vector<BLEDeviceEntry>& deviceArray) {
  showDevices(deviceArray);
}

void UserDashboardVC::onGetDeviceListFailureWithError(const BleSdkErrorPtr&) {
  // No reader is heard: the carousel follows, so no door that has left stays
  // to be tapped.
  if (!arrDevices.empty()) showDevices({});
  // Must follow showDevices, which shows the card whenever there is a tag; in the other order an
  // empty carousel could stay visible.
  if (auto card = vwDevice()) card->setHidden(true);
}

// ---- navigation ----

void UserDashboardVC::pushScreen(const uikit::ViewControllerPtr& screen) {
  // Null is accepted, so a caller may pass on the result of instantiateScreen unchecked.
  if (!screen) return;
  if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

void UserDashboardVC::btnBleTagClickedWithSender(uikit::Control&) {
  auto screen = std::dynamic_pointer_cast<FloorSelectionVC>(
      Storyboards::instantiateScreen(StoryboardName::user, "FloorSelectionVC"));
  if (!screen) return;
  // Handed over before the push, so the floor screen has the buildings and the tag when it comes
  // up.
  screen->arrBuilding = arrBuilding;
  screen->tagId = tagId;
  pushScreen(screen);
}

void UserDashboardVC::btnInviteVisitorClickedWithSender(uikit::Control&) {
  auto screen =
      std::dynamic_pointer_cast<InviteUserVC>(Storyboards::instantiateScreen(StoryboardName::user, "InviteUserVC"));
  if (!screen) return;
  screen->arrCategories = arrCategories;
  pushScreen(screen);
}

void UserDashboardVC::onRightButtonTapped() {
  auto screen =
      std::dynamic_pointer_cast<SwitchUserVC>(Storyboards::instantiateScreen(StoryboardName::user, "SwitchUserVC"));
  if (!screen) return;
  // The choice comes back through onUserTypeSelected, which rebuilds the root for the role stored
  // by then.
  screen->userSelectionDelegate = sharedAs<UserDashboardVC>();
  pushScreen(screen);
}

void UserDashboardVC::onNavigationButtonTapped(NavigationButtonKind kind) {
  switch (kind) {
    case NavigationButtonKind::scanner:
      platform::LogInfo("btnScanner");
      return;
    case NavigationButtonKind::profile:
      platform::LogInfo("btnProfile");
      // The profile button shares the path of the right button and opens the role switch.
      onRightButtonTapped();
      return;
    case NavigationButtonKind::notification:
      platform::LogInfo("btnNotification");
      pushScreen(Storyboards::instantiateScreen(StoryboardName::facilityAdmin, "FacilityAdminNotificationListVC"));
      return;
  }
}

void UserDashboardVC::onUserTypeSelected() { DashboardNavigation::rebuildRootForStoredRole(); }

// ---- storyboard ----

void UserDashboardVC::registerScene() {
  // The nib and the images are registered before the scene, because building it and wiring its
  // outlets look them up by name.
  DeviceCellNew::registerNib();
  uikit::Image::registerNamed(kCarImage, uikit::Image::filled({50, 50}, AppColor::green()));
  uikit::Image::registerNamed(kBikeImage, uikit::Image::filled({50, 50}, AppColor::green()));
  uikit::Storyboard::registerScene(kStoryboard, "UserDashboardVC", [] {
    uikit::StoryboardSceneContents contents;
    auto controller = std::make_shared<UserDashboardVC>();
    const uikit::Rect screen = uikit::Device::screenBounds();
    const double width = screen.width();
    // Leaves 20 points on either side, matching the stack's x of 20: a screen 375 wide gives cards
    // of 335.
    const double cardWidth = width - 40;

    auto view = uikit::View::make(screen);
    auto scroll = uikit::View::make<uikit::ScrollView>(screen);
    scroll->setAccessibilityIdentifier("scrollView");
    auto container = uikit::View::make(uikit::Rect(0, 0, width, screen.height()));
    auto stack = std::make_shared<uikit::StackView>();
    stack->setFrame(uikit::Rect(20, 20, cardWidth, 760));
    stack->axis = uikit::LayoutAxis::kVertical;
    stack->spacing = 16;

    // Greeting card.
    auto header = uikit::View::make(uikit::Rect(0, 0, cardWidth, 100));
    auto username = uikit::View::make<uikit::Label>(uikit::Rect(0, 0, cardWidth, 30));
    username->setAccessibilityIdentifier("lbUsername");
    auto id = uikit::View::make<uikit::Label>(uikit::Rect(0, 34, cardWidth, 30));
    id->setAccessibilityIdentifier("lbID");
    // Not "ID:": the first appearance starts the tap-and-go scan at once.
    id->setText("ID: -");
    auto mobile = uikit::View::make<uikit::Label>(uikit::Rect(0, 68, cardWidth, 30));
    mobile->setAccessibilityIdentifier("lbMobileNumber");
    header->addSubview(username);
    header->addSubview(id);
    header->addSubview(mobile);

    // Tap-and-go card.
    auto bleCard = uikit::View::make(uikit::Rect(0, 0, cardWidth, 90));
    bleCard->setAccessibilityIdentifier("vwBleCard");
    // An explicit height, the attribute by which handleDashboardReply collapses the card when
    // there is no tag.
    bleCard->heightAnchor().constraintEqualToConstant(90)->setActive(true);
    auto bleButton = uikit::Button::withType(uikit::ButtonType::kCustom);
    bleButton->setFrame(uikit::Rect(0, 0, cardWidth, 90));
    bleButton->setTitle("Tap and Go");
    bleButton->setAccessibilityIdentifier("btnBleTag");
    bleCard->addSubview(bleButton);

    // Door carousel card.
    auto deviceCard = uikit::View::make(uikit::Rect(0, 0, cardWidth, 200));
    deviceCard->setAccessibilityIdentifier("vwDevice");
    // Its own height, as the tap-and-go card has: the stack would otherwise
    // give it none and lay the next cards over the doors.
    deviceCard->heightAnchor().constraintEqualToConstant(200)->setActive(true);
    uikit::CollectionViewFlowLayout layout;
    layout.scrollDirection = uikit::ScrollDirection::kHorizontal;
    layout.minimumLineSpacing = 0;
    layout.minimumInteritemSpacing = 0;
    // The doors take the upper 170 points; the page control below, from 172 to 196, still fits the
    // card's 200.
    auto carousel = std::make_shared<uikit::CollectionView>(uikit::Rect(0, 0, cardWidth, 170), layout);
    carousel->isPagingEnabled = true;
    carousel->setAccessibilityIdentifier("colViewDevice");
    auto pages = std::make_shared<uikit::PageControl>();
    pages->setFrame(uikit::Rect(0, 172, cardWidth, 24));
    pages->setAccessibilityIdentifier("pageControl");
    deviceCard->addSubview(carousel);
    deviceCard->addSubview(pages);

    // Parking card.
    auto parking = uikit::View::make(uikit::Rect(0, 0, cardWidth, 110));
    auto carBike = uikit::View::make(uikit::Rect(10, 10, cardWidth - 20, 90));
    auto iconFirst = uikit::View::make<uikit::ImageView>(uikit::Rect(10, 20, 50, 50));
    iconFirst->setImage(uikit::Image::named(kCarImage));
    auto car = uikit::View::make<uikit::Label>(uikit::Rect(70, 30, 80, 30));
    car->setAccessibilityIdentifier("lbCar");
    auto iconSecond = uikit::View::make<uikit::ImageView>(uikit::Rect(170, 20, 50, 50));
    iconSecond->setImage(uikit::Image::named(kBikeImage));
    auto bike = uikit::View::make<uikit::Label>(uikit::Rect(230, 30, 80, 30));
    bike->setAccessibilityIdentifier("lbBike");
    carBike->addSubview(iconFirst);
    carBike->addSubview(car);
    carBike->addSubview(iconSecond);
    carBike->addSubview(bike);
    parking->addSubview(carBike);

    // Invitation card.
    auto invite = uikit::View::make(uikit::Rect(0, 0, cardWidth, 120));
    invite->setAccessibilityIdentifier("vwInviteVisitor");
    auto inviteInner = uikit::View::make(uikit::Rect(10, 10, cardWidth - 20, 100));
    auto inviteMsg = uikit::View::make(uikit::Rect(0, 0, cardWidth - 20, 50));
    auto inviteLabel = uikit::View::make(uikit::Rect(0, 50, cardWidth - 20, 50));
    auto inviteButton = uikit::Button::withType(uikit::ButtonType::kCustom);
    inviteButton->setFrame(uikit::Rect(0, 0, cardWidth, 120));
    inviteButton->setTitle("Invite Visitor");
    inviteButton->setAccessibilityIdentifier("btnInviteVisitor");
    inviteInner->addSubview(inviteMsg);
    inviteInner->addSubview(inviteLabel);
    invite->addSubview(inviteInner);
    // Added after inviteInner and as large as the card, so it lies on top and takes the taps
    // anywhere on it.
    invite->addSubview(inviteButton);

    // The order of this list is the order of the cards from top to bottom.
    for (const auto& card : {header, bleCard, deviceCard, parking, invite}) stack->addArrangedSubview(card);
    container->addSubview(stack);
    scroll->addSubview(container);
    view->addSubview(scroll);

    // The controller holds the view tree, and the tree holds the buttons with their closures. A
    // strong capture would close that ring and keep the controller alive.
    std::weak_ptr<UserDashboardVC> weak = controller;
    bleButton->addTarget(controller, [weak](uikit::Control& sender) {
      if (auto self = weak.lock()) self->btnBleTagClickedWithSender(sender);
    }, uikit::kControlEventTouchUpInside);
    inviteButton->addTarget(controller, [weak](uikit::Control& sender) {
      if (auto self = weak.lock()) self->btnInviteVisitorClickedWithSender(sender);
    }, uikit::kControlEventTouchUpInside);
    carousel->setDataSource(controller);
    carousel->setDelegate(controller);

    contents.controller = controller;
    contents.view = view;
    auto c = controller;
    // Each outlet goes through its setter, not straight into a field: several setters also style
    // the view, and setColViewDevice registers the cell nib the carousel needs before it can
    // dequeue a door.
    contents.outlets = {
        {"scrollView", [c, scroll] { c->setScrollView(scroll); }},
        {"containerView", [c, container] { c->setContainerView(container); }},
        {"stackView", [c, stack] { c->setStackView(stack); }},
        {"lbUsername", [c, username] { c->setLbUsername(username); }},
        {"lbID", [c, id] { c->setLbID(id); }},
        {"lbMobileNumber", [c, mobile] { c->setLbMobileNumber(mobile); }},
        {"vwInviteMsg", [c, inviteMsg] { c->setVwInviteMsg(inviteMsg); }},
        {"vwInviteLabel", [c, inviteLabel] { c->setVwInviteLabel(inviteLabel); }},
        {"vwInviteVisitorInner", [c, inviteInner] { c->setVwInviteVisitorInner(inviteInner); }},
        {"vwBleCard", [c, bleCard] { c->setVwBleCard(bleCard); }},
        {"pageControl", [c, pages] { c->setPageControl(pages); }},
        {"vwDevice", [c, deviceCard] { c->setVwDevice(deviceCard); }},
        {"vwParkingSpace", [c, parking] { c->setVwParkingSpace(parking); }},
        {"vwInviteVisitor", [c, invite] { c->setVwInviteVisitor(invite); }},
        {"colViewDevice", [c, carousel] { c->setColViewDevice(carousel); }},
        {"vwCarBike", [c, carBike] { c->setVwCarBike(carBike); }},
        {"imgVwBackFirst", [c, iconFirst] { c->setImgVwBackFirst(iconFirst); }},
        {"imgVwBackSecond", [c, iconSecond] { c->setImgVwBackSecond(iconSecond); }},
        {"lbBike", [c, bike] { c->setLbBike(bike); }},
        {"lbCar", [c, car] { c->setLbCar(car); }},
    };
    return contents;
  });
}
