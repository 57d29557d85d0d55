/*
 * Presents the popups that follow a vehicle lookup on a plain host controller and checks what they
 * show, send and report back. An owner record is placed in the popup before it is presented,
 * posted together with the typed message, and the server's answer comes back through a callback
 * that the test sets in the scanner's place. Order matters: a popup reports once its own dismissal
 * has ended, because the host cannot present the next one earlier. The last tests cover the shared
 * success popup and a storyboard identifier that leads to another class.
 */
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Facility/Screens/AccessAssignment/SuccessPopup.h"
#include "Facility/Screens/Vehicles/ScanResultFailedPopupVC.h"
#include "Facility/Screens/Vehicles/ScanResultPopupVC.h"
#include "Facility/Screens/Vehicles/SendNotificationSuccessPopupVC.h"
#include "Facility/Widgets/AppToastAlert.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/Nib.h"
#include "tests/Facility/Screens/Common/AccessScreensFixture.h"

namespace screens_test {
namespace {

constexpr const char* kSendPath = "/api/FindVehicle/SendNotification";

// The administrator and the mobile number are left without a value, so tests using this record
// also see how absent fields are shown and sent.
EmployeeDetailsModel owner() {
  EmployeeDetailsModel e;
  e.tenantName = "Acme";
  e.empID = "E-9";
  e.empName = "Ravi";
  e.personType = "Employee";
  e.emailId = "ravi@acme.test";
  e.adminName = std::nullopt;
  e.mobileNo = std::nullopt;
  return e;
}

// Keeps the stack, the presenting host and the owner popup. The strong reference to the popup lets
// a test go on inspecting it after it has been dismissed.
class VehicleOwnerPopupsTest : public AccessScreensFixture {
 protected:
  // The popup and its host are let go before the base fixture tears down. The success popup is one
  // shared instance, so it is reset here to keep it from reaching the next test.
  void TearDown() override {
    popup.reset();
    host.reset();
    nav.reset();
    SuccessPopup::resetShared();
    AccessScreensFixture::TearDown();
  }

  // A presenter pushed on a navigation stack, as the scanner is.
  void openHost() {
    connect();
    nav = uikit::NavigationController::withRoot(std::make_shared<uikit::ViewController>());
    delegate()->window()->setRootViewController(nav);
    // The host sits second on the stack, above a bare root, so a pop to the root can be seen as
    // the count going from two to one.
    host = std::make_shared<uikit::ViewController>();
    ASSERT_TRUE(nav->pushViewController(host, false));
    pump();
  }

  // Gives null when the identifier does not yield a T. The styles are those the scanner uses: over
  // the current context, the host stays visible behind the popup while it dissolves in.
  template <typename T>
  std::shared_ptr<T> popupNamed(const std::string& name) {
    auto p = make<T>(StoryboardName::facilityAdmin, name);
    if (!p) return nullptr;
    p->modalPresentationStyle = uikit::ModalPresentationStyle::kOverCurrentContext;
    p->modalTransitionStyle = uikit::ModalTransitionStyle::kCrossDissolve;
    return p;
  }

  // Passing no record stands for a lookup without an owner. Record and number are set before the
  // presentation, so they are there when the view fills its labels, and the half second lets the
  // animation end.
  void presentOwner(std::optional<EmployeeDetailsModel> record) {
    openHost();
    popup = popupNamed<ScanResultPopupVC>("ScanResultPopupVC");
    ASSERT_TRUE(popup);
    popup->objEmp = std::move(record);
    popup->vehicleNumber = "MH 12 AB 1234";
    ASSERT_TRUE(host->present(popup, true));
    runFor(0.5);
  }

  // A label that no longer exists gives the marker, while a label without text and one with empty
  // text both give an empty string.
  static std::string text(const std::weak_ptr<uikit::Label>& label) {
    auto l = label.lock();
    return l ? l->text().value_or("") : "<none>";
  }

  std::shared_ptr<uikit::NavigationController> nav;
  std::shared_ptr<uikit::ViewController> host;
  std::shared_ptr<ScanResultPopupVC> popup;
};

TEST_F(VehicleOwnerPopupsTest, OwnerPopupShowsTheRecordAndItsPlaceholderFollowsTheText) {
  auto record = owner();
  record.adminName = "Admin A";
  presentOwner(record);
  EXPECT_EQ(text(popup->lblTitle), "This vehicle belongs to");
  EXPECT_EQ(text(popup->lblTenantNameText), "Tenant Name :");
  EXPECT_EQ(text(popup->lblTenantNameValue), "Acme");
  EXPECT_EQ(text(popup->lblAdminNameValue), "Admin A");
  EXPECT_EQ(text(popup->lblEmailValue), "ravi@acme.test");
  EXPECT_EQ(text(popup->lblMobileNoValue), "");
  ASSERT_TRUE(popup->placeholderLabel);
  EXPECT_EQ(popup->placeholderLabel->text(), "Enter your message here...");
  EXPECT_FALSE(popup->placeholderLabel->isHidden());
  auto box = popup->txtvMessage.lock();
  // The placeholder takes its size from the message box and differs from it by being italic.
  EXPECT_EQ(popup->placeholderLabel->font(), uikit::Font::italicSystemFont(box->font.pointSize()));
  EXPECT_TRUE(popup->placeholderLabel->font().isItalic());
  box->becomeFirstResponder();
  // Typed text reaches the popup by itself, whereas the setText below reports nothing, so the
  // change handler is called by hand to bring the placeholder back.
  box->typeText("x");
  EXPECT_TRUE(popup->placeholderLabel->isHidden());
  box->setText("");
  popup->textViewDidChange(*box);
  EXPECT_FALSE(popup->placeholderLabel->isHidden());
}

TEST_F(VehicleOwnerPopupsTest, MissingOwnerShowsAndSendsEmptyValues) {
  presentOwner(std::nullopt);
  for (const auto& label : {popup->lblTenantNameValue, popup->lblAdminNameValue, popup->lblEmailValue,
                            popup->lblMobileNoValue}) {
    EXPECT_EQ(text(label), "");
  }
  const auto body = popup->notificationBody();
  // Seven of the eight keys are checked for emptiness. VehicleNumber is left out because
  // presentOwner always fills it. The two assertions guard the lookup and the dereference in the
  // last check.
  for (const char* key : {"TenantName", "EmpID", "EmpName", "PERSONTYPE", "EmailId", "MobileNo", "NotificationMessage"}) {
    ASSERT_TRUE(body.count(key)) << key;
    ASSERT_TRUE(body.at(key).getString()) << key;
    EXPECT_EQ(*body.at(key).getString(), "") << key;
  }
}

TEST_F(VehicleOwnerPopupsTest, SuccessfulSendPostsEightKeysAndReportsOnlyOnceThePopupIsGone) {
  presentOwner(owner());
  server_.setJsonReply(kSendPath, R"({"IsSuccess":true,"Message":"Owner notified"})");
  std::vector<std::pair<std::string, bool>> reports;  // message, popup still presented
  // Whether the host still presents something is recorded at the moment of the call; by the time
  // the test looks, the popup would be gone either way.
  popup->showSuccessPopup = [&](const std::string& message) {
    reports.emplace_back(message, host->presentedViewController() != nullptr);
  };
  // The surrounding spaces show that the message is sent as typed, without trimming.
  popup->txtvMessage.lock()->setText(" Your lights are on ");
  popup->sendOwnerNotification();
  ASSERT_TRUE(settleUntil([&] { return !reports.empty(); }));

  auto sent = requestsTo(kSendPath);
  ASSERT_EQ(sent.size(), 1u);
  const auto body = bodyOf(sent[0]);
  std::set<std::string> keys;
  // Comparing whole sets catches an extra key as well as a missing one.
  for (const auto& [k, v] : body) keys.insert(k);
  EXPECT_EQ(keys, (std::set<std::string>{"TenantName", "EmpID", "EmpName", "PERSONTYPE", "EmailId", "MobileNo",
                                         "NotificationMessage", "VehicleNumber"}));
  // The record has no mobile number, yet the key is still sent, with an empty string.
  EXPECT_EQ(body.at("MobileNo"), "");
  EXPECT_EQ(body.at("NotificationMessage"), " Your lights are on ");
  EXPECT_EQ(body.at("VehicleNumber"), "MH 12 AB 1234");
  EXPECT_EQ(body.at("PERSONTYPE"), "Employee");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, "Owner notified");
  EXPECT_FALSE(reports[0].second) << "reported during the dismissal";
}

TEST_F(VehicleOwnerPopupsTest, FailedSendKeepsThePopupAndTheMessage) {
  presentOwner(owner());
  // The replies are used in order: the first tap is refused by the server with a message, the
  // second fails with status 500.
  server_.setReplies(kSendPath, {Server::Reply(200, R"({"IsSuccess":false,"Message":"Owner unreachable"})"),
                                 Server::Reply(500, "")});
  bool reported = false;
  popup->showSuccessPopup = [&](const std::string&) { reported = true; };
  auto box = popup->txtvMessage.lock();
  box->setText("Blocking the gate");

  ASSERT_TRUE(popup->btnSendNotification.lock()->tap());
  // There is no toast label until a toast has been shown, so the null test has to come before its
  // text is read.
  ASSERT_TRUE(settleUntil([&] { return AppToastAlert::messageLabel() &&
                                       AppToastAlert::messageLabel()->text() == std::optional<std::string>("Owner unreachable"); }));
  EXPECT_EQ(host->presentedViewController(), popup);
  EXPECT_EQ(box->text(), "Blocking the gate");

  // A second tap sends again; a failed transport shows "Sorry" on the popup.
  ASSERT_TRUE(popup->btnSendNotification.lock()->tap());
  // The alert is presented by the popup itself, which is why the popup has to be still on screen
  // for it.
  ASSERT_TRUE(settleUntil([&] { return popup->presentedViewController() != nullptr; }));
  auto alert = std::dynamic_pointer_cast<uikit::AlertController>(popup->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->alertTitle(), "Sorry");
  EXPECT_EQ(requestsTo(kSendPath).size(), 2u);
  EXPECT_EQ(box->text(), "Blocking the gate");
  EXPECT_FALSE(reported);
}

// The toolkit refuses a presentation while the presenter's popup is still
// being dismissed; this is why the popups report from their dismissal's end.
TEST_F(VehicleOwnerPopupsTest, PresentingDuringTheDismissalIsRefused) {
  openHost();
  auto first = popupNamed<ScanResultFailedPopupVC>("ScanResultFailedPopupVC");
  ASSERT_TRUE(host->present(first, true));
  runFor(0.5);
  // The loop is not run between this call and the next presentation, so the animated dismissal is
  // surely still under way.
  ASSERT_TRUE(first->dismiss(true));
  auto next = popupNamed<SendNotificationSuccessPopupVC>("SendNotificationSuccessPopupVC");
  EXPECT_FALSE(host->present(next, true));
}

TEST_F(VehicleOwnerPopupsTest, ConfirmationShowsAfterTheOwnerPopupAndPopsToTheRoot) {
  presentOwner(owner());
  server_.setJsonReply(kSendPath, R"({"IsSuccess":true,"Message":"Owner notified"})");
  std::shared_ptr<SendNotificationSuccessPopupVC> confirmation;
  bool presented = false;
  // The callbacks hold the host weakly. The host owns what it presents, so a strong reference
  // stored in a popup would form a cycle and keep both alive.
  std::weak_ptr<uikit::ViewController> weakHost = host;
  popup->showSuccessPopup = [&, weakHost](const std::string& message) {
    auto h = weakHost.lock();
    confirmation = popupNamed<SendNotificationSuccessPopupVC>("SendNotificationSuccessPopupVC");
    // Message and callback are set before the presentation, so the label has its text and the
    // countdown its follow-up from the start.
    confirmation->successMessage = message;
    confirmation->messageDisplayed = [weakHost] {
      if (auto presenter = weakHost.lock()) presenter->navigationController()->popToRootViewController(true);
    };
    presented = h->present(confirmation, true);
  };
  ASSERT_TRUE(popup->btnSendNotification.lock()->tap());
  ASSERT_TRUE(settleUntil([&] { return confirmation != nullptr; }));
  EXPECT_TRUE(presented);
  runFor(0.5);
  EXPECT_EQ(host->presentedViewController(), confirmation);
  EXPECT_EQ(text(confirmation->lblShowMessage), "Owner notified");
  // With the half second above, the checks fall about 2.0 s and 3.5 s after the confirmation was
  // presented, one on each side of its 2.5 s.
  runFor(1.5);
  EXPECT_EQ(host->presentedViewController(), confirmation) << "still up before 2.5 s";
  runFor(1.5);
  EXPECT_EQ(host->presentedViewController(), nullptr);
  EXPECT_EQ(nav->viewControllers().size(), 1u) << "popped to the root";
}

TEST_F(VehicleOwnerPopupsTest, NotFoundButtonsReportAfterTheirDismissal) {
  struct Case {
    std::string name;
    bool scanAgain;  // else Add Manually
    bool callbackSet;
  };
  // The third case leaves the callback unset: the button must still close the popup and simply
  // report nothing.
  const std::vector<Case> cases = {
      {"scan again", true, true},
      {"add manually", false, true},
      {"add manually unset", false, false},
  };
  openHost();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto failed = popupNamed<ScanResultFailedPopupVC>("ScanResultFailedPopupVC");
    failed->faildMessage = "Vehicle not registered";
    int calls = 0;
    // Unset means that the later presentation was never tried, which is different from tried and
    // refused.
    std::optional<bool> presentedLater;
    auto later = std::make_shared<uikit::ViewController>();
    std::weak_ptr<uikit::ViewController> weakHost = host;
    auto callback = [&, weakHost] {
      // By the time of the report the host must be free; otherwise the scanner presented from the
      // callback would be refused.
      ++calls;
      EXPECT_EQ(weakHost.lock()->presentedViewController(), nullptr);
      // The dashboard presents its live scanner 0.3 s later.
      platform::RunLoop::main().asyncAfter(0.3, [&, weakHost] { presentedLater = weakHost.lock()->present(later, false); });
    };
    if (c.callbackSet) (c.scanAgain ? failed->actionScanAgain : failed->actionAddManually) = callback;
    ASSERT_TRUE(host->present(failed, true));
    runFor(0.5);
    EXPECT_EQ(text(failed->lblTitle), "Scan Result");
    EXPECT_EQ(text(failed->lblFailedMessage), "Vehicle not registered");
    EXPECT_EQ(failed->btnScanAgain.lock()->currentTitle(), "Sacn Again");
    ASSERT_TRUE((c.scanAgain ? failed->btnScanAgain : failed->btnAddManually).lock()->tap());
    EXPECT_EQ(calls, 0) << "nothing reported while the popup is leaving";
    // One second covers the dismissal and the 0.3 s delay. The delayed block refers to locals of
    // this iteration, so it has to run before the iteration ends.
    runFor(1.0);
    EXPECT_EQ(calls, c.callbackSet ? 1 : 0);
    if (c.callbackSet) {
      EXPECT_EQ(presentedLater, true);
      // The same host serves all cases, so the controller presented by the callback is removed
      // before the next popup.
      EXPECT_TRUE(host->dismiss(false));
    }
    EXPECT_EQ(host->presentedViewController(), nullptr);
    pump();
  }
}

TEST_F(VehicleOwnerPopupsTest, NotFoundCloseReportsNothing) {
  openHost();
  auto failed = popupNamed<ScanResultFailedPopupVC>("ScanResultFailedPopupVC");
  int calls = 0;
  // Both callbacks count into one number, so a report through either of them would be noticed.
  failed->actionScanAgain = [&] { ++calls; };
  failed->actionAddManually = [&] { ++calls; };
  ASSERT_TRUE(host->present(failed, true));
  runFor(0.5);
  failed->actionClosePopup();
  runFor(1.0);
  EXPECT_EQ(host->presentedViewController(), nullptr);
  EXPECT_EQ(calls, 0);
}

TEST_F(VehicleOwnerPopupsTest, SuccessPopupIsScreenSizedWithARoundedInnerBox) {
  auto shared = SuccessPopup::shared();
  ASSERT_TRUE(shared);
  EXPECT_EQ(SuccessPopup::shared(), shared) << "one instance";
  EXPECT_EQ(shared->frame().size.width, uikit::Device::screenBounds().size.width);
  EXPECT_EQ(shared->frame().size.height, uikit::Device::screenBounds().size.height);
  EXPECT_EQ(shared->vwInner.lock()->layer().cornerRadius, 5);
  EXPECT_TRUE(shared->vwInner.lock()->clipsToBounds());
  EXPECT_EQ(shared->lbSuccess.lock()->layer().cornerRadius, 10);

  // Dropping the instance makes the next shared() build a new one, and with the nib registry
  // emptied there is nothing to build it from, so it returns null.
  SuccessPopup::resetShared();
  uikit::Nib::resetRegistry();
  EXPECT_FALSE(SuccessPopup::shared()) << "no interface file, no popup";
}

TEST_F(VehicleOwnerPopupsTest, AnotherClassUnderTheIdentifierGivesNone) {
  uikit::Storyboard::resetRegistry();
  // The scene exists and can be created, but its controller is of another class, so the typed
  // request must give null and not a wrongly typed popup.
  uikit::Storyboard::registerScene("FacilityAdmin", "ScanResultPopupVC", [] {
    uikit::StoryboardSceneContents contents;
    contents.controller = std::make_shared<ScanResultFailedPopupVC>();
    return contents;
  });
  EXPECT_FALSE(uikit::ViewController::instantiateFromStoryboard<ScanResultPopupVC>("FacilityAdmin"));
}

}  // namespace
}  // namespace screens_test
