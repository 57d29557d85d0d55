/*
 * Drives the shared loader through shows and hides and checks which views end up where. A plain
 * show puts the spinner straight on the host's view; a show with a message puts a background on
 * the host, a box on the background, and the spinner and caption in the box. Requests take effect
 * on the main queue, so the tests call runUntilIdle before they look at the result. The loader is
 * one object for the whole process, so every test starts from what the one before left, and the
 * fixture clears it afterwards.
 */
#include "Facility/Widgets/AppLoader.h"

#include <gtest/gtest.h>

#include <thread>

#include "Platform/UIKit/LayoutConstraint.h"
#include "Platform/UIKit/NavigationController.h"
#include "tests/Facility/Widgets/WidgetsFixture.h"

namespace {

using uikit::LayoutAttribute;

class LoaderTest : public widgets_test::WidgetsFixture {
 protected:
  // The order matters. The hide has to be carried out by running the loop before the host is
  // dropped and the base fixture is torn down, or it would still be pending when the next test
  // starts.
  void TearDown() override {
    AppLoader::shared().hide();
    runUntilIdle();
    AppLoader::shared().hostViewController = nullptr;
    WidgetsFixture::TearDown();
  }
  AppLoader& loader = AppLoader::shared();

  // Priority of the box's constraint between the two items and attributes.
  std::optional<float> priority(const std::shared_ptr<uikit::View>& first, LayoutAttribute a,
                                const std::shared_ptr<uikit::View>& second, LayoutAttribute b) {
    // Matches items and attributes in exactly this order, so a constraint written the other way
    // round is not found. The empty result then differs from any expected number and fails the
    // check.
    for (const auto& c : loader.boxView->constraints()) {
      if (c->firstItem() == first && c->firstAttribute() == a && c->secondItem() == second &&
          c->secondAttribute() == b) {
        return c->priority();
      }
    }
    return std::nullopt;
  }
  // Needs both conditions: a spinner that is attached but still, or animating but detached, does
  // not count as shown.
  bool spinnerShown() const { return loader.spinner->superview() != nullptr && loader.spinner->isAnimating(); }
};

TEST_F(LoaderTest, MessageBoxPrioritiesDependOnWhetherThereIsText) {
  show(std::make_shared<uikit::ViewController>());
  struct Case {
    const char* name;
    std::optional<std::string> message;
    float spinnerTop, spinnerLeading, spinnerCenterY, captionTop, captionLeading, captionBottom;
  };
  // The same constraints exist in every row and only their priorities trade places. With text, the
  // spinner's top at 1000 beats its vertical centring at 750, which leaves room for the caption
  // below. Without text, centring at 1000 beats the top at 750 and the caption's own constraints
  // give way.
  const Case cases[] = {
      {"text", "Please wait...", 1000, 750, 750, 1000, 1000, 1000},
      {"blank text counts as text", "", 1000, 750, 750, 1000, 1000, 1000},
      {"no text", std::nullopt, 750, 1000, 1000, 750, 750, 749},
  };
  auto& box = loader.boxView;
  auto& spinner = loader.spinner;
  auto& caption = loader.messageLabel;
  // The rows run on one loader with no hide between them, so each show has to replace the
  // constraints and caption of the row before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    loader.showWithMessage(nullptr, c.message);
    runUntilIdle();
    EXPECT_EQ(caption->text(), c.message);
    EXPECT_EQ(box->constraints().size(), 8u) << "the box's constraints are rebuilt, not added to";
    EXPECT_EQ(priority(spinner, LayoutAttribute::kTop, box, LayoutAttribute::kTop), c.spinnerTop);
    EXPECT_EQ(priority(spinner, LayoutAttribute::kLeading, box, LayoutAttribute::kLeading), c.spinnerLeading);
    EXPECT_EQ(priority(spinner, LayoutAttribute::kCenterY, box, LayoutAttribute::kCenterY), c.spinnerCenterY);
    EXPECT_EQ(priority(caption, LayoutAttribute::kTop, spinner, LayoutAttribute::kBottom), c.captionTop);
    EXPECT_EQ(priority(caption, LayoutAttribute::kLeading, box, LayoutAttribute::kLeading), c.captionLeading);
    EXPECT_EQ(priority(caption, LayoutAttribute::kBottom, box, LayoutAttribute::kBottom), c.captionBottom);
    EXPECT_EQ(priority(spinner, LayoutAttribute::kCenterX, box, LayoutAttribute::kCenterX),
              uikit::kLayoutPriorityRequired);
  }
}

TEST_F(LoaderTest, HostIsTheGivenScreenElseTheTopmostAndTheLastShowWins) {
  auto root = std::make_shared<uikit::ViewController>();
  auto pushed = std::make_shared<uikit::ViewController>();
  auto nav = uikit::NavigationController::withRoot(root);
  show(nav);
  nav->pushViewController(pushed, false);
  runUntilIdle();

  // With no screen given, the loader must find the pushed controller on top, not the navigation
  // controller or its root.
  loader.show();
  runUntilIdle();
  EXPECT_EQ(loader.hostViewController, pushed);
  EXPECT_EQ(loader.spinner->superview(), pushed->view());

  // There is no hide before this show. It names the covered root, which proves that a given screen
  // wins over the topmost one, and the single spinner must move from the pushed view into the box.
  loader.showWithMessage(root, "Loading...");
  runUntilIdle();
  EXPECT_EQ(loader.hostViewController, root);
  EXPECT_EQ(loader.backgroundView->superview(), root->view());
  EXPECT_EQ(loader.spinner->superview(), loader.boxView);

  loader.hide();
  runUntilIdle();
  EXPECT_FALSE(loader.backgroundView->superview());
  EXPECT_FALSE(loader.spinner->superview());
  EXPECT_FALSE(loader.isAnimating);
  EXPECT_EQ(loader.messageLabel->text(), "Loading...") << "the caption keeps its text until the next show";
}

TEST_F(LoaderTest, AHiddenLoaderLetsItsScreenGo) {
  for (bool withMessage : {false, true}) {
    SCOPED_TRACE(withMessage ? "with message" : "spinner");
    std::weak_ptr<uikit::ViewController> gone;
    {
      // The screen is not handed to the fixture's show, so the local pointer and the loader are
      // the only holders in play here. When the scope ends the local one goes, and the weak
      // pointer expires only if the loader and its queued work have let go too. That is why the
      // loop runs once more after the hide.
      auto screen = std::make_shared<uikit::ViewController>();
      gone = screen;
      if (withMessage) loader.showWithMessage(screen, "Loading..."); else loader.show(screen);
      runUntilIdle();
      loader.hide();
      runUntilIdle();
    }
    EXPECT_TRUE(gone.expired());
  }
}

TEST_F(LoaderTest, AHideOnlyRemovesTheShowsItSaw) {
  show(std::make_shared<uikit::ViewController>());

  // The next request's show, made from the previous reply's completion.
  loader.show();
  runUntilIdle();
  int completed = 0;
  // The show inside the completion is newer than the hide that triggered it, so the spinner must
  // still be up at the end. The 7 passes through to the callback unchanged.
  loader.hideThenComplete<int>(7, [&](int v) {
    completed = v;
    loader.show();
  });
  runUntilIdle();
  EXPECT_EQ(completed, 7);
  EXPECT_TRUE(spinnerShown());
  EXPECT_TRUE(loader.isAnimating);

  // A rebuild by hand after clearing is a show of its own.
  loader.hide();
  // The hide above was asked for before this rebuild. When the loop runs, it must not take down
  // the indicator that was built after it.
  loader.removeLoaderViews();
  loader.presentIndicator();
  runUntilIdle();
  EXPECT_TRUE(spinnerShown());

  // With no show in between, one hide removes it however many shows came before.
  loader.show();
  loader.showWithMessage(nullptr, "x");
  // Shows are not counted: this one hide answers both shows above.
  loader.hide();
  runUntilIdle();
  EXPECT_FALSE(loader.spinner->superview());
  EXPECT_FALSE(loader.backgroundView->superview());
  EXPECT_FALSE(loader.isAnimating);

  // A hide with nothing shown changes nothing visible.
  loader.hide();
  runUntilIdle();
  EXPECT_FALSE(loader.spinner->superview());
}

// Shows and hides of both kinds in one main-loop turn: only the last show
// is built, and a hide after it leaves nothing of either kind behind.
TEST_F(LoaderTest, MixedShowsInOneTurnLeaveOnlyTheLastOneAndAHideClearsIt) {
  auto screen = std::make_shared<uikit::ViewController>();
  show(screen);
  enum class Step { plain, message, hide };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<Step> left;  // what stays on screen
  };
  // Each row starts clean because the loop body ends with a hide of its own.
  const Case cases[] = {
      {"plain, message, hide", {Step::plain, Step::message, Step::hide}, std::nullopt},
      {"message, plain, hide", {Step::message, Step::plain, Step::hide}, std::nullopt},
      {"plain, hide, message, hide", {Step::plain, Step::hide, Step::message, Step::hide}, std::nullopt},
      {"message, hide, plain, hide", {Step::message, Step::hide, Step::plain, Step::hide}, std::nullopt},
      {"plain, message", {Step::plain, Step::message}, Step::message},
      {"message, plain", {Step::message, Step::plain}, Step::plain},
      {"plain, hide, message", {Step::plain, Step::hide, Step::message}, Step::message},
      {"message, hide, plain", {Step::message, Step::hide, Step::plain}, Step::plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The loop is not run between steps, which is what puts them all in one turn.
    for (Step step : c.steps) {
      if (step == Step::plain) loader.show(screen);
      if (step == Step::message) loader.showWithMessage(screen, "Please wait...");
      if (step == Step::hide) loader.hide();
    }
    runUntilIdle();
    // An empty optional never equals a step, so this is false both for nothing left and for a
    // plain spinner.
    const bool box = c.left == Step::message;
    EXPECT_EQ(loader.backgroundView->superview() == screen->view(), box);
    EXPECT_EQ(loader.boxView->superview() == loader.backgroundView, box);
    if (box) {
      EXPECT_EQ(loader.messageLabel->superview(), loader.boxView);
    }
    // Three outcomes: no parent when nothing is left, the box after a message, the screen's view
    // after a plain show. For "plain, message" the spinner must be in the box.
    EXPECT_EQ(loader.spinner->superview(), !c.left ? nullptr : box ? loader.boxView : screen->view());
    EXPECT_EQ(loader.isAnimating, c.left.has_value());
    EXPECT_EQ(spinnerShown(), c.left.has_value());
    // Whatever was left, one more hide takes all of it away.
    loader.hide();
    runUntilIdle();
    EXPECT_FALSE(loader.backgroundView->superview());
    EXPECT_FALSE(loader.boxView->superview());
    EXPECT_FALSE(loader.spinner->superview());
  }
}

TEST_F(LoaderTest, HideFromAnotherThreadRemovesOnTheMainQueue) {
  show(std::make_shared<uikit::ViewController>());
  loader.showWithBlankMessage();
  runUntilIdle();
  // Without a visible spinner to begin with, the removal check at the end would prove nothing.
  ASSERT_TRUE(spinnerShown());
  // Joining makes sure the hide call has returned before the check. The main loop has not run
  // since, so the removal can only be waiting.
  std::thread([&] { loader.hide(); }).join();
  EXPECT_TRUE(spinnerShown()) << "nothing is removed off the main queue";
  runUntilIdle();
  EXPECT_FALSE(loader.backgroundView->superview());
}

}  // namespace
