/*
 * Loads the two complaint cards from their nibs, then checks how their frames are styled and that
 * a tap on each button reaches its own closure. Buttons are found by accessibility identifier,
 * while frames are read through the cell's weak outlets. The steps build on one another: the
 * styling left by loading is read first, then the outlets are pointed at plain views and the
 * styling steps run again, and last the taps write to one shared string whose order shows what
 * ran.
 */
#include <memory>

#include "Facility/Screens/TenantDashboard/FacilityManageComplainCell.h"
#include "Facility/Screens/TenantDashboard/FacilityRaiseComplainCell.h"
#include "Facility/Support/AppColor.h"
#include "Platform/UIKit/Button.h"
#include "Platform/UIKit/Nib.h"
#include "tests/Facility/Screens/Common/ScreensFixture.h"

namespace screens_test {
namespace {

// Searches depth first, a view before its subviews. A view that has the identifier but is no
// button ends its own branch with null, and the search goes on among its siblings. A null root
// gives null too.
std::shared_ptr<uikit::Button> buttonNamed(const std::shared_ptr<uikit::View>& root, const std::string& id) {
  if (!root) return nullptr;
  if (root->accessibilityIdentifier() == id) return std::dynamic_pointer_cast<uikit::Button>(root);
  for (const auto& s : root->subviews()) {
    if (auto b = buttonNamed(s, id)) return b;
  }
  return nullptr;
}

class ComplaintCellsTest : public ScreensFixture {};

TEST_F(ComplaintCellsTest, CardsAreStyledAndEachButtonRunsItsClosure) {
  auto manage = fromNib<FacilityManageComplainCell>(FacilityManageComplainCell::kNibName);
  auto raise = fromNib<FacilityRaiseComplainCell>(FacilityRaiseComplainCell::kNibName);
  ASSERT_TRUE(manage && raise);
  auto icon = manage->openImageContainerView.lock();
  auto count = manage->openCountContainerView.lock();
  ASSERT_TRUE(icon && count);
  EXPECT_EQ(icon->layer().cornerRadius, 12);
  EXPECT_EQ(count->layer().cornerRadius, 6);
  for (const auto& frame : {icon, count}) {
    EXPECT_EQ(frame->layer().borderWidth, 1);
    EXPECT_EQ(frame->layer().borderColor, AppColor::green());
    EXPECT_TRUE(frame->clipsToBounds());
  }
  EXPECT_EQ(count->backgroundColor(), AppColor::white());
  EXPECT_NE(icon->backgroundColor(), AppColor::white());
  // Each style is the cell's own step, applied to the frame connected now.
  auto otherIcon = uikit::View::make(uikit::Rect(0, 0, 44, 44));
  // The outlets are weak, so these two locals are what keeps the new views alive through the
  // checks.
  auto otherCount = uikit::View::make(uikit::Rect(0, 0, 100, 34));
  manage->openImageContainerView = otherIcon;
  manage->openCountContainerView = otherCount;
  manage->styleOpenImageContainer();
  manage->styleOpenCountContainer();
  EXPECT_EQ(otherIcon->layer().cornerRadius, 12);
  EXPECT_EQ(otherCount->layer().cornerRadius, 6);
  EXPECT_EQ(otherCount->backgroundColor(), AppColor::white());
  EXPECT_EQ(otherIcon->layer().borderColor, AppColor::green());
  EXPECT_EQ(otherCount->layer().borderWidth, 1);
  for (const auto& card : {manage->containerView.lock(), raise->containerView.lock()}) {
    ASSERT_TRUE(card);
    EXPECT_EQ(card->layer().shadowOpacity, 0.4F);
    EXPECT_EQ(card->layer().shadowRadius, 3);
  }
  // Unset closures: a tap does nothing.
  ASSERT_TRUE(buttonNamed(manage->contentView(), "btnOpenComplain")->tap());
  std::string ran;
  manage->actionOpenComplain = [&] { ran += "open "; };
  manage->actionAddComplain = [&] { ran += "add "; };
  raise->actionRaiseComplain = [&] { ran += "raise "; };
  ASSERT_TRUE(buttonNamed(manage->contentView(), "btnOpenComplain")->tap());
  ASSERT_TRUE(buttonNamed(manage->contentView(), "btnAddComplain")->tap());
  ASSERT_TRUE(buttonNamed(raise->contentView(), "btnRaiseComplain")->tap());
  EXPECT_EQ(ran, "open add raise ");
}

}  // namespace
}  // namespace screens_test
