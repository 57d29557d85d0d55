/*
 * Checks the values a screen's look is built from: colours, fonts, device metrics, bar appearance
 * and text changes. Most checks read back what was just built or set. Two tests instead write
 * shared state, the current device profile and the navigation bar's appearance proxy, which
 * windows and bars pick up when they are created. That state must be set before the object under
 * test exists.
 */
#include <string>
#include <vector>

#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/NavigationBar.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/TextView.h"
#include "tests/Platform/UIKit/UIKitFixture.h"

namespace uikit::testing {
namespace {

class AppearanceTest : public UIKitFixture {};

TEST_F(AppearanceTest, ColoursReadBackTheirComponents) {
  Color blue = Color::rgb255(0, 73, 118);
  auto c = blue.rgba();
  ASSERT_TRUE(c);
  // Components are stored as fractions of 255: 73 / 255 is about 0.28627 and 118 / 255 about
  // 0.46275, hence the small tolerance.
  EXPECT_NEAR(c->green, 0.28627, 1e-5);
  EXPECT_NEAR(c->blue, 0.46275, 1e-5);
  EXPECT_EQ(c->alpha, 1);
  // 204 / 255 is 0.8, so both ways of building the colour must compare equal.
  EXPECT_EQ(Color::rgb255(204, 204, 204), Color(0.8, 0.8, 0.8));
  EXPECT_EQ(blue.withAlphaComponent(0.5).alpha(), 0.5);
  EXPECT_FALSE(Color::pattern("dots").rgba()) << "a pattern colour has no components";
  EXPECT_EQ(Color(2, -1, 0.5).rgba()->red, 1) << "components are clamped";
}

TEST_F(AppearanceTest, FontRegistryKnowsTheBundledFacesAndFallsBack) {
  auto book = Font::named("Gotham-Book", 14);
  ASSERT_TRUE(book);
  EXPECT_EQ(book->pointSize(), 14);
  EXPECT_FALSE(book->isSystemFont());
  EXPECT_TRUE(Font::named("Gotham-Medium", 16));
  // An unknown face yields an empty result here, while namedOrSystem on the next line always has a
  // font to return.
  EXPECT_FALSE(Font::named("NoSuchFace", 16));
  EXPECT_TRUE(Font::namedOrSystem("NoSuchFace", 16).isSystemFont());
  Font medium = Font::systemFont(15, FontWeight::kMedium);
  EXPECT_NE(medium.fontName().find("Medium"), std::string::npos);
  // The weight has to be recoverable from the name alone, since only the name and size are passed
  // back in. The italic checks below ask the same of the slant.
  EXPECT_EQ(Font::named(medium.fontName(), 15), medium) << "system names round-trip";
  Font italic = Font::italicSystemFont(12);
  EXPECT_TRUE(italic.isItalic());
  EXPECT_TRUE(italic.isSystemFont());
  EXPECT_FALSE(Font::systemFont(12).isItalic());
  EXPECT_NE(italic, Font::systemFont(12));
  EXPECT_EQ(Font::named(italic.fontName(), 12), italic);
  EXPECT_TRUE(Font::named(italic.fontName(), 12)->isItalic());
  EXPECT_EQ(italic.withSize(20).isItalic(), true);
  EXPECT_GT(book->widthOfText("Hello"), 0);
  // The limit is the measured width of "one two", so those words just fit and "three" wraps onto a
  // second line.
  EXPECT_EQ(book->linesOfText("one two three", book->widthOfText("one two")).size(), 2u);
}

TEST_F(AppearanceTest, DeviceProfilesAreInjectable) {
  struct Case {
    DeviceProfile profile;
    Size screen;
    bool phone;
  };
  // The last row is the tablet, whose model name must not contain "iPhone"; the phone flag is
  // compared in both directions.
  for (const auto& c : std::vector<Case>{{DeviceProfile::phone390x844(), {390, 844}, true},
                                         {DeviceProfile::phone375x667(), {375, 667}, true},
                                         {DeviceProfile::phone320x568(), {320, 568}, true},
                                         {DeviceProfile::tablet768x1024(), {768, 1024}, false}}) {
    // Set before the window is built, because the window's safe area insets are expected to match
    // this profile.
    Device::setCurrent(c.profile);
    EXPECT_EQ(Device::screenBounds().size, c.screen);
    EXPECT_EQ(Device::current().model.find("iPhone") != std::string::npos, c.phone);
    auto w = std::make_shared<Window>();
    EXPECT_EQ(w->safeAreaInsets(), c.profile.safeAreaInsets);
  }
}

TEST_F(AppearanceTest, NewBarsStartFromTheAppearanceProxy) {
  NavigationBarAppearance look;
  look.configureWithOpaqueBackground();
  look.backgroundColor = Color::rgb255(0, 73, 118);
  look.titleTextAttributes.foregroundColor = Color::white();
  BarButtonItemAppearance buttons(BarButtonItemStyle::kPlain);
  buttons.normal.titleTextAttributes.foregroundColor = Color::rgb255(255, 52, 52);
  look.buttonAppearance = buttons;
  // The same button look goes into both slots, so the red read back later through the back button
  // shows that nested appearances are carried over as well.
  look.backButtonAppearance = buttons;
  // Written before the controller creates its bar; the test covers bars made after the proxy was
  // set, not existing ones.
  NavigationBar::appearance().standardAppearance = look;
  NavigationBar::appearance().scrollEdgeAppearance = look;
  auto nav = NavigationController::withRoot(std::make_shared<ViewController>());
  // Stops the test if the appearance is empty, as the next line dereferences it.
  ASSERT_TRUE(nav->navigationBar()->standardAppearance);
  EXPECT_EQ(*nav->navigationBar()->standardAppearance, look);
  EXPECT_EQ(nav->navigationBar()->scrollEdgeAppearance->backButtonAppearance.normal.titleTextAttributes.foregroundColor,
            Color::rgb255(255, 52, 52));
  // The proxy was never given this variant, so the new bar leaves it empty and does not fill it
  // from the other two.
  EXPECT_FALSE(nav->navigationBar()->compactScrollEdgeAppearance);
}

TEST_F(AppearanceTest, TextViewObserversHearProgrammaticChangesOnly) {
  auto tv = std::make_shared<TextView>();
  std::vector<std::string> heard;
  int token = tv->addTextObserver([&](const std::string& t) { heard.push_back(t); });
  tv->setText("hello");
  // Typing changes the text to "hello!" but is not reported, so the observer's record keeps the
  // single entry from setText.
  tv->typeText("!");
  EXPECT_EQ(tv->text(), "hello!");
  EXPECT_EQ(heard, std::vector<std::string>{"hello"});
  tv->removeTextObserver(token);
  // A programmatic change that would have been heard before; with the token removed the count
  // stays at 1.
  tv->setText("");
  EXPECT_EQ(heard.size(), 1u);
}

}  // namespace
}  // namespace uikit::testing
