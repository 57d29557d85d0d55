// The plain user's home screen: greeting, tag id, masked mobile number,
// parking spaces, the cards that open floor selection and the visitor form,
// and a carousel of the door readers the phone hears. It is the access
// engine's delegate while it exists: it initialises the engine, hands it the
// tap-and-go data from the server, polls its device list while on show and
// punches the door a person taps.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Facility/BLE+MainMethods/BleManagerDelegate.h"
#include "Facility/Models/MDLBaseVisitor.h"
#include "Facility/Models/MDLUserDashboard.h"
#include "Facility/Network/DataResponse.h"
#include "Facility/Screens/Common/UserSelectionDelegate.h"
#include "Facility/Services/VMBaseVisitor.h"
#include "Facility/Services/VMUserDashboard.h"
#include "Facility/Widgets/SuperClassDelegate.h"
#include "Facility/Widgets/SuperViewController.h"
#include "Platform/Foundation/DispatchGroup.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/UIKit/CollectionView.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/PageControl.h"
#include "Platform/UIKit/RefreshControl.h"
#include "Platform/UIKit/ScrollView.h"
#include "Platform/UIKit/StackView.h"

// Combines the views, the server data and the door reader callbacks of one screen in a single
// controller. The views are held weakly and belong to the view tree, while the view models, the
// device list, the timer and the refresh group belong to the controller. Server replies come in
// through static handlers that receive a weak pointer, and engine results come in through the
// delegate overrides. Appearing, becoming active and pulling to refresh are separate ways into the
// same requests, so the poll and the group have to stay balanced across all of them.
class UserDashboardVC : public SuperViewController,
                        public uikit::CollectionViewDataSource,
                        public uikit::CollectionViewDelegate,
                        public BleManagerDelegate,
                        public SuperClassDelegate,
                        public UserSelectionDelegate {
 public:
  static constexpr const char* kStoryboard = "User";
  static constexpr double kPollInterval = 2.0;
  // Static constexpr members are implicitly inline since C++17, so these constants can be bound to
  // a reference without a definition in the source file.
  static constexpr double kPunchLoaderSeconds = 3.0;
  static constexpr double kOfflineRefreshEndDelay = 1.0;
  // lbID's text when no tag is shown.
  static constexpr const char* kNoTagText = "ID:";
  // Icons of the parking card.
  static constexpr const char* kCarImage = "ic_car";
  static constexpr const char* kBikeImage = "ic_bike";

  // Which of the two reply handlers runs: on appearance (and becoming
  // active) or inside a pull-to-refresh, which first leaves the group.
  enum class ReplyVariant { appearance, refresh };

  // Both view models are created together with the screen, so they are non-null from construction
  // on, before any outlet is connected. The members are public, and code that replaces one has to
  // keep that true.
  std::shared_ptr<VMUserDashboard> vmUserDashboard = std::make_shared<VMUserDashboard>();
  std::shared_ptr<VMBaseVisitor> vmBaseVisitor = std::make_shared<VMBaseVisitor>();
  // Held by value because the engine passes its list by const reference; entries needed after the
  // callback returns, such as for drawing cells, have to be copied.
  std::vector<BLEDeviceEntry> arrDevices;
  std::vector<MDLVisitoryCategory> arrCategories;
  // The optional keeps "no list yet" apart from a list that is present but empty. Test it before
  // dereferencing, since reading an empty optional through * is undefined behaviour.
  std::optional<std::vector<MDLBuildingList>> arrBuilding;
  // An unset value and an empty string are two different states here, so a check for one does not
  // cover the other.
  std::optional<std::string> tagId;
  platform::TimerPtr timer;
  // Owned strongly, unlike the outlets, because it is made here in code and no view holds it until
  // it is attached.
  std::shared_ptr<uikit::RefreshControl> refreshControl = std::make_shared<uikit::RefreshControl>();
  // As with a Grand Central Dispatch group, every enter needs exactly one leave. A missing leave
  // keeps the completion from running, and a surplus one is a programming error.
  platform::DispatchGroup group;

  // Outlets; connecting one styles it.
  std::shared_ptr<uikit::ScrollView> scrollView() const { return scrollView_.lock(); }
  // Stores a weak reference, so the view tree must own the view. The getter returns null before
  // the outlet is connected and after the view is destroyed; callers keep the returned pointer in
  // a local while they use it. Setters with a body in this class just store the reference.
  void setScrollView(const std::shared_ptr<uikit::ScrollView>& view) { scrollView_ = view; }
  std::shared_ptr<uikit::View> containerView() const { return containerView_.lock(); }
  void setContainerView(const std::shared_ptr<uikit::View>& view) { containerView_ = view; }
  std::shared_ptr<uikit::StackView> stackView() const { return stackView_.lock(); }
  void setStackView(const std::shared_ptr<uikit::StackView>& view) { stackView_ = view; }
  std::shared_ptr<uikit::Label> lbUsername() const { return lbUsername_.lock(); }
  void setLbUsername(const std::shared_ptr<uikit::Label>& label) { lbUsername_ = label; }
  std::shared_ptr<uikit::Label> lbID() const { return lbID_.lock(); }
  void setLbID(const std::shared_ptr<uikit::Label>& label) { lbID_ = label; }
  std::shared_ptr<uikit::Label> lbMobileNumber() const { return lbMobileNumber_.lock(); }
  void setLbMobileNumber(const std::shared_ptr<uikit::Label>& label) { lbMobileNumber_ = label; }
  std::shared_ptr<uikit::View> vwInviteMsg() const { return vwInviteMsg_.lock(); }
  void setVwInviteMsg(const std::shared_ptr<uikit::View>& view);
  std::shared_ptr<uikit::View> vwInviteLabel() const { return vwInviteLabel_.lock(); }
  void setVwInviteLabel(const std::shared_ptr<uikit::View>& view);
  std::shared_ptr<uikit::View> vwInviteVisitorInner() const { return vwInviteVisitorInner_.lock(); }
  void setVwInviteVisitorInner(const std::shared_ptr<uikit::View>& view);
  std::shared_ptr<uikit::View> vwBleCard() const { return vwBleCard_.lock(); }
  void setVwBleCard(const std::shared_ptr<uikit::View>& view);
  std::shared_ptr<uikit::PageControl> pageControl() const { return pageControl_.lock(); }
  void setPageControl(const std::shared_ptr<uikit::PageControl>& control);
  std::shared_ptr<uikit::View> vwDevice() const { return vwDevice_.lock(); }
  void setVwDevice(const std::shared_ptr<uikit::View>& view);
  std::shared_ptr<uikit::View> vwParkingSpace() const { return vwParkingSpace_.lock(); }
  void setVwParkingSpace(const std::shared_ptr<uikit::View>& view);
  std::shared_ptr<uikit::View> vwInviteVisitor() const { return vwInviteVisitor_.lock(); }
  void setVwInviteVisitor(const std::shared_ptr<uikit::View>& view);
  std::shared_ptr<uikit::CollectionView> colViewDevice() const { return colViewDevice_.lock(); }
  void setColViewDevice(const std::shared_ptr<uikit::CollectionView>& view);
  std::shared_ptr<uikit::View> vwCarBike() const { return vwCarBike_.lock(); }
  void setVwCarBike(const std::shared_ptr<uikit::View>& view);
  std::shared_ptr<uikit::ImageView> imgVwBackFirst() const { return imgVwBackFirst_.lock(); }
  void setImgVwBackFirst(const std::shared_ptr<uikit::ImageView>& view);
  std::shared_ptr<uikit::ImageView> imgVwBackSecond() const { return imgVwBackSecond_.lock(); }
  void setImgVwBackSecond(const std::shared_ptr<uikit::ImageView>& view);
  std::shared_ptr<uikit::Label> lbBike() const { return lbBike_.lock(); }
  void setLbBike(const std::shared_ptr<uikit::Label>& label) { lbBike_ = label; }
  std::shared_ptr<uikit::Label> lbCar() const { return lbCar_.lock(); }
  void setLbCar(const std::shared_ptr<uikit::Label>& label) { lbCar_ = label; }

  // Life cycle.
  void viewDidLoad() override;
  // UIKit calls this on every appearance, including the return from a pushed screen, whereas
  // viewDidLoad runs once per loaded view. Work placed here must therefore tolerate being
  // repeated.
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  // Can run many times during one appearance, for example after a rotation or a content change, so
  // whatever it does must give the same result when repeated.
  void viewDidLayoutSubviews() override;

  // Actions.
  void btnBleTagClickedWithSender(uikit::Control& sender);
  void btnInviteVisitorClickedWithSender(uikit::Control& sender);
  void fireTimer();
  void refreshStackViewContents();

  // Collection view.
  long collectionViewNumberOfItemsInSection(uikit::CollectionView& view, long section) override;
  // The collection view asks by index against the count it was last given. If the list shrinks
  // from 3 entries to 2 without a reload, a request for item 2 points past the end, so a change of
  // the list and the reload belong together.
  std::shared_ptr<uikit::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      uikit::CollectionView& view, const uikit::IndexPath& indexPath) override;
  uikit::Size collectionViewLayoutSizeForItemAtIndexPath(uikit::CollectionView& view,
                                                         const uikit::IndexPath& indexPath) override;
  // In a flow layout that scrolls sideways, this is the gap between neighbouring columns, so it
  // counts towards the distance per page: a cell 300 wide with a gap of 10 advances by 310.
  double collectionViewLayoutMinimumLineSpacingForSectionAtIndex(uikit::CollectionView& view, long section) override;
  void collectionViewDidSelectItemAtIndexPath(uikit::CollectionView& view, const uikit::IndexPath& indexPath) override;
  void scrollViewDidScroll(uikit::ScrollView& scrollView) override;
  // UIKit reports this after a drag that coasts to a stop, but not after a scroll started in code,
  // while scrollViewDidScroll reports every change of offset.
  void scrollViewDidEndDecelerating(uikit::ScrollView& scrollView) override;

  // Engine.
  void onInitSuccessWithSuccessMsg(const std::string& successMsg) override;
  void onInitFailureWithError(const BleSdkErrorPtr& error) override;
  void onScanSuccessWithSuccessMsg(const std::string& successMsg) override;
  void onScanFailureWithError(const BleSdkErrorPtr& error) override;
  void onBleManagerSuccessWithSuccessMsg(const std::string& successMsg) override;
  void onBleManagerFailureWithError(const BleSdkErrorPtr& error) override;
  void onCommandSendSuccessWithSuccessMsg(const std::string& successMsg) override;
  // deviceArray is borrowed for the length of the call; keeping a reference or an iterator into it
  // afterwards would dangle.
  void onGetDeviceListSuccessWithSuccessMsg(const std::string& successMsg,
                                            const std::vector<BLEDeviceEntry>& deviceArray) override;
  void onGetDeviceListFailureWithError(const BleSdkErrorPtr& error) override;

  // Navigation bar and role switch.
  void onRightButtonTapped() override;
  void onNavigationButtonTapped(NavigationButtonKind kind) override;
  void onUserTypeSelected() override;

  // The reply handlers; the screen may be gone by the time a reply comes.
  static void handleDashboardReply(const std::weak_ptr<UserDashboardVC>& screen,
                                   const DataResponse<MDLUserDashboard>& response);
  // The variant must match how the request was started. Passing refresh without an earlier enter
  // unbalances the group, and passing appearance for a pull-to-refresh leaves the group waiting.
  // The weak pointer lets a pending reply exist without prolonging the screen's life.
  static void handleBaseVisitorReply(const std::weak_ptr<UserDashboardVC>& screen,
                                     const DataResponse<MDLBaseVisitor>& response, ReplyVariant variant);

  // Declares this screen's scene in the "User" storyboard.
  static void registerScene();

  // Takes its become-active observer along: every sign-in makes a dashboard.
  ~UserDashboardVC() override;

 private:
  void initialiseEngine();
  // Replacing the timer while one is still running would drop the handle this class needs to stop
  // the first, and two polls would then run side by side.
  void startPollIfStopped();
  void stopPoll();
  void requestBothWithLoader();
  void becameActive();
  bool showsNoTag() const;
  void showDevices(const std::vector<BLEDeviceEntry>& devices);
  void pushScreen(const uikit::ViewControllerPtr& screen);

  std::weak_ptr<uikit::ScrollView> scrollView_;
  std::weak_ptr<uikit::View> containerView_;
  std::weak_ptr<uikit::StackView> stackView_;
  std::weak_ptr<uikit::Label> lbUsername_;
  std::weak_ptr<uikit::Label> lbID_;
  std::weak_ptr<uikit::Label> lbMobileNumber_;
  std::weak_ptr<uikit::View> vwInviteMsg_;
  std::weak_ptr<uikit::View> vwInviteLabel_;
  std::weak_ptr<uikit::View> vwInviteVisitorInner_;
  std::weak_ptr<uikit::View> vwBleCard_;
  std::weak_ptr<uikit::PageControl> pageControl_;
  std::weak_ptr<uikit::View> vwDevice_;
  std::weak_ptr<uikit::View> vwParkingSpace_;
  std::weak_ptr<uikit::View> vwInviteVisitor_;
  std::weak_ptr<uikit::CollectionView> colViewDevice_;
  std::weak_ptr<uikit::View> vwCarBike_;
  std::weak_ptr<uikit::ImageView> imgVwBackFirst_;
  std::weak_ptr<uikit::ImageView> imgVwBackSecond_;
  std::weak_ptr<uikit::Label> lbBike_;
  std::weak_ptr<uikit::Label> lbCar_;
  // Identifies the registration to remove. Registering a second time without removing the first
  // would overwrite the token and leave the earlier observer with no handle here.
  platform::NotificationCenter::Token becameActiveObserver_ = 0;
};
