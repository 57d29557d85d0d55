/*
 * Checks how views are owned, searched, measured, laid out, converted between coordinate systems
 * and hit by touches. Apart from the touch test, which shows a window and asks the shared
 * application, the trees are built by hand and read back without a window. Tests that pin views to
 * each other keep one order: add the subviews, switch off autoresizing translation, activate the
 * constraints, then measure or lay out. Measuring asks how large a box wants to be, while
 * layoutIfNeeded places views inside a host whose size is already known.
 */
#include <string>
#include <vector>

#include "Platform/UIKit/ActivityIndicatorView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/NavigationBar.h"
#include "Platform/UIKit/StackView.h"
#include "tests/Platform/UIKit/UIKitFixture.h"

namespace uikit::testing {
namespace {

class ViewTest : public UIKitFixture {};

TEST_F(ViewTest, ViewWithTagSearchesDepthFirstInSubviewOrder) {
  auto root = View::make();
  auto a = View::make();
  auto a1 = View::make();
  auto b = View::make();
  // The same tag sits on a deep view in the first branch and a shallow one in the second, so a
  // breadth-first search would give the wrong answer.
  a1->setTag(7);
  b->setTag(7);
  root->addSubview(a);
  a->addSubview(a1);
  root->addSubview(b);
  EXPECT_EQ(root->viewWithTag(7), a1) << "deep in the first branch before the second branch";
  root->setTag(7);
  EXPECT_EQ(root->viewWithTag(7), root) << "the receiver first";
  EXPECT_EQ(a->viewWithTag(99), nullptr);
}

TEST_F(ViewTest, HierarchyHoldsChildrenStronglyAndParentsWeakly) {
  // Declared outside the block so that they outlive the strong pointers and can show whether
  // anything was kept alive.
  std::weak_ptr<View> weakChild;
  std::weak_ptr<View> weakParent;
  {
    auto parent = View::make();
    auto child = View::make();
    parent->addSubview(child);
    weakChild = child;
    weakParent = parent;
    EXPECT_EQ(child->superview(), parent);
    auto other = View::make();
    other->addSubview(child);
    EXPECT_TRUE(parent->subviews().empty()) << "a view has one superview";
    // The child goes back under its first parent, so the two are still linked when the block ends.
    // A strong link upward would form a cycle and keep both alive.
    parent->addSubview(child);
  }
  EXPECT_TRUE(weakParent.expired());
  EXPECT_TRUE(weakChild.expired());
}

TEST_F(ViewTest, FittingSizeAddsPinnedConstantsToTheContent) {
  // A toast box: label pinned 10 inside each edge, width at most 370.
  auto box = View::make();
  auto label = std::make_shared<Label>();
  // Zero means no limit on lines, which lets the long text below wrap.
  label->setNumberOfLines(0);
  label->setFont(Font::systemFont(10));
  box->addSubview(label);
  label->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The trailing and bottom constants are negative because they place the label's edge relative to
  // the box's: label trailing = box trailing - 10. The box is thus 10 + label + 10 in each
  // direction, or 20 x 20 around nothing.
  LayoutConstraint::activate({
      label->leadingAnchor().constraintEqualToAnchor(box->leadingAnchor(), 10),
      label->topAnchor().constraintEqualToAnchor(box->topAnchor(), 10),
      label->trailingAnchor().constraintEqualToAnchor(box->trailingAnchor(), -10),
      label->bottomAnchor().constraintEqualToAnchor(box->bottomAnchor(), -10),
      box->widthAnchor().constraintLessThanOrEqualToConstant(370),
  });
  EXPECT_EQ(box->systemLayoutSizeFittingSize(), (Size{20, 20})) << "empty text: the margins only";
  label->setText("Saved");
  Size one = label->intrinsicContentSize();
  EXPECT_EQ(box->systemLayoutSizeFittingSize(), (Size{one.width + 20, one.height + 20}));
  // The text is wider than the 350 that the cap leaves between the margins (370 - 20), so it has
  // to wrap.
  label->setText(std::string(200, 'x'));
  Size wrapped = box->systemLayoutSizeFittingSize();
  EXPECT_EQ(wrapped.width, 370) << "capped";
  EXPECT_GT(wrapped.height, one.height + 20) << "the text wraps onto more lines";
  // The constraints live in the nearest common ancestor.
  EXPECT_EQ(box->constraints().size(), 5u);
  // The box holds all five: the four pins because it is the common ancestor of itself and the
  // label, the width limit because it names the box alone.
  EXPECT_TRUE(label->constraints().empty());
}

// A view that counts how often its content is measured.
class CountingView : public View {
 public:
  // The counter belongs to the caller and must outlive the view.
  explicit CountingView(int* count) : count_(count) {}
  // The size is the same for any width offered, so the nested result depends on the depth alone.
  // The count can go up in a const method because it lies behind a pointer.
  Size intrinsicContentSizeForWidth(double) const override {
    ++*count_;
    return {10, 10};
  }

 private:
  int* count_;
};

TEST_F(ViewTest, FittingANestedLayoutMeasuresTheInnermostViewAFewTimesNotAPowerOfTheDepth) {
  // Twenty boxes, each pinned 1 inside the one around it, the counting view
  // at the heart; with and without a width to wrap at.
  for (const double width : {0.0, 300.0}) {
    int measured = 0;
    auto leaf = std::make_shared<CountingView>(&measured);
    std::shared_ptr<View> inner = leaf;
    constexpr int kDepth = 20;
    // Each pass wraps what the last one built, so after the loop `inner` is the outermost box.
    for (int level = 0; level < kDepth; ++level) {
      auto box = View::make();
      box->addSubview(inner);
      inner->setTranslatesAutoresizingMaskIntoConstraints(false);
      LayoutConstraint::activate({
          inner->leadingAnchor().constraintEqualToAnchor(box->leadingAnchor(), 1),
          inner->topAnchor().constraintEqualToAnchor(box->topAnchor(), 1),
          inner->trailingAnchor().constraintEqualToAnchor(box->trailingAnchor(), -1),
          inner->bottomAnchor().constraintEqualToAnchor(box->bottomAnchor(), -1),
      });
      inner = box;
    }
    // Each level adds 1 on both sides: 10 + 2 * 20 = 50. A width of 300 on offer does not stretch
    // the result.
    EXPECT_EQ(inner->systemLayoutSizeFittingSize({width, 0}), (Size{10 + 2 * kDepth, 10 + 2 * kDepth})) << width;
    // The limit is 4 * 20 * 20 = 1600 measurements. If each level measured its child just twice,
    // the leaf would be measured 2^20 times, over a million.
    EXPECT_LE(measured, 4 * kDepth * kDepth) << width;
  }
}

TEST_F(ViewTest, FittingSizePrefersTheStrongestChain) {
  // A spinner and caption in a box, as the loading indicator lays them out.
  auto build = [](bool withText, float topP, float leadP, float centerP, float capP, float bottomP) {
    auto box = View::make();
    auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::kLarge);
    auto caption = std::make_shared<Label>();
    caption->setFont(Font::systemFont(16));
    if (withText) caption->setText("Loading");
    box->addSubview(spinner);
    box->addSubview(caption);
    for (auto v : std::vector<ViewPtr>{spinner, caption}) v->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Sets the priority before activation and hands the constraint back, so that it can be written
    // inside the list.
    auto c = [](LayoutConstraintPtr k, float p) { k->setPriority(p); return k; };
    LayoutConstraint::activate({
        spinner->centerXAnchor().constraintEqualToAnchor(box->centerXAnchor()),
        c(spinner->topAnchor().constraintEqualToAnchor(box->topAnchor(), 25), topP),
        c(spinner->leadingAnchor().constraintEqualToAnchor(box->leadingAnchor(), 25), leadP),
        c(spinner->centerYAnchor().constraintEqualToAnchor(box->centerYAnchor()), centerP),
        caption->centerXAnchor().constraintEqualToAnchor(box->centerXAnchor()),
        c(caption->topAnchor().constraintEqualToAnchor(spinner->bottomAnchor(), 15), capP),
        c(caption->leadingAnchor().constraintEqualToAnchor(box->leadingAnchor(), 15), capP),
        c(caption->bottomAnchor().constraintEqualToAnchor(box->bottomAnchor(), -15), bottomP),
    });
    return std::make_pair(box, caption);
  };
  // With text the chain through the caption is required from end to end, so the height is 25 + 37
  // + 15 + caption + 15. The caption's leading margin of 15, mirrored by its centring, gives the
  // width.
  auto [withBox, caption] = build(true, 1000, 750, 750, 1000, 1000);
  Size cap = caption->intrinsicContentSize();
  EXPECT_EQ(withBox->systemLayoutSizeFittingSize(), (Size{cap.width + 30, 25 + 37 + 15 + cap.height + 15}));
  // Without text the caption chain is only as strong as its bottom link, 749, and loses to the
  // spinner's top margin at 750. Centring mirrors that margin, so both directions come to 25 + 37
  // + 25 = 87.
  auto [without, unused] = build(false, 750, 1000, 1000, 750, 749);
  EXPECT_EQ(without->systemLayoutSizeFittingSize(), (Size{37 + 50, 37 + 50})) << "hugs the spinner with 25 around";
}

TEST_F(ViewTest, LayoutPlacesFromCentreAndEdgeConstraints) {
  auto host = View::make(Rect(0, 0, 390, 844));
  auto box = View::make();
  auto bar = View::make();
  host->addSubview(box);
  host->addSubview(bar);
  box->setTranslatesAutoresizingMaskIntoConstraints(false);
  bar->setTranslatesAutoresizingMaskIntoConstraints(false);
  // The bar hangs from the box, its sibling, so its top can be known only once the box has been
  // placed.
  LayoutConstraint::activate({
      box->centerXAnchor().constraintEqualToAnchor(host->centerXAnchor()),
      box->bottomAnchor().constraintEqualToAnchor(host->bottomAnchor(), -54),
      box->widthAnchor().constraintEqualToConstant(100),
      box->heightAnchor().constraintEqualToConstant(40),
      bar->leadingAnchor().constraintEqualToAnchor(host->leadingAnchor(), 8),
      bar->trailingAnchor().constraintEqualToAnchor(host->trailingAnchor(), -8),
      bar->topAnchor().constraintEqualToAnchor(box->bottomAnchor(), 4),
      bar->heightAnchor().constraintEqualToConstant(2),
  });
  host->layoutIfNeeded();
  // Centring gives x = (390 - 100) / 2 = 145. The bottom edge lies at 844 - 54 = 790, so the top
  // is at 750.
  EXPECT_EQ(box->frame(), Rect(145, 844 - 54 - 40, 100, 40));
  // The two side pins leave 390 - 8 - 8 = 374 for the width.
  EXPECT_EQ(bar->frame(), Rect(8, 844 - 54 + 4, 374, 2));
}

TEST_F(ViewTest, FramesConvertBetweenViewsAndFollowScrolling) {
  auto root = View::make(Rect(0, 0, 400, 800));
  auto a = View::make(Rect(10, 20, 200, 200));
  auto b = View::make(Rect(5, 5, 50, 50));
  root->addSubview(a);
  a->addSubview(b);
  // The origins add up on the way to the root: 10 + 5 = 15 and 20 + 5 = 25.
  EXPECT_EQ(b->convertRectToView(b->bounds(), root.get()), Rect(15, 25, 50, 50));
  // A frame is given in the superview's coordinates, so the source here is `a`, not `b`.
  EXPECT_EQ(root->convertRectFromView(b->frame(), a.get()), Rect(15, 25, 50, 50));
  a->setBounds(Rect(0, 30, 200, 200));  // scrolled by 30
  // Scrolling moves the content up by the bounds origin: 25 - 30 = -5. A null target stands for
  // the top of the tree.
  EXPECT_EQ(b->convertRectToView(b->bounds(), nullptr), Rect(15, -5, 50, 50));
}

// A touch goes to the frontmost view that takes it: the later subview over
// the earlier, a subview before its superview; never to a hidden, nearly
// transparent or untouchable one (what lies beneath gets it), past the edge
// of a clipping view (a scrolled list), nor beyond the window. A view showing
// past the edge of a superview that does not clip takes it there; the
// navigation bar passes it on. Windows are tried from the highest level.
TEST_F(ViewTest, ATouchGoesToTheFrontmostViewThatTakesIt) {
  show(std::make_shared<ViewController>());
  auto screen = window->rootViewController()->view();
  auto card = View::make(Rect(20, 100, 200, 100));
  auto button = View::make(Rect(10, 10, 50, 30));
  // Same frame as the button and added after it, so it lies in front at that place.
  auto label = std::make_shared<Label>(Rect(10, 10, 50, 30));  // takes no touch
  auto past = View::make(Rect(150, 80, 100, 60));              // reaches past the card's edge
  card->addSubview(button);
  card->addSubview(label);
  card->addSubview(past);
  auto list = View::make(Rect(0, 300, 390, 100));
  list->setClipsToBounds(true);
  // A point at y = 315 is 15 below the list's top, which is 65 in its content: inside the second
  // row, which spans 60 to 100.
  list->setBounds(Rect(0, 50, 390, 100));  // scrolled down by 50
  auto row = View::make(Rect(0, 0, 390, 40));  // scrolled out of sight
  auto next = View::make(Rect(0, 60, 390, 40));
  list->addSubview(row);
  list->addSubview(next);
  auto bar = std::make_shared<NavigationBar>();
  bar->setFrame(Rect(0, 500, 390, 44));
  for (const ViewPtr& v : std::vector<ViewPtr>{card, list, bar}) screen->addSubview(v);
  auto cover = View::make(Rect(0, 600, 390, 100));
  screen->addSubview(cover);
  auto at = [&](double x, double y) { return Application::shared().hitTest({x, y}, window); };

  EXPECT_EQ(at(40, 125), button) << "the label over it takes no touch";
  EXPECT_EQ(at(100, 150), card);
  EXPECT_EQ(at(200, 190), past);
  // On the screen this view spans y = 180 to 240, while the card ends at 200.
  EXPECT_EQ(at(200, 210), past) << "past the card's edge, where it shows";
  EXPECT_EQ(at(100, 315), next) << "the row in sight at that place";
  EXPECT_EQ(at(100, 520), screen) << "through the navigation bar";
  EXPECT_EQ(at(100, 650), cover);
  EXPECT_EQ(at(100, 900), nullptr) << "beyond the window";
  button->setUserInteractionEnabled(false);
  EXPECT_EQ(at(40, 125), card);
  past->setHidden(true);
  EXPECT_EQ(at(200, 190), card);
  // UIKit leaves a view with an alpha below 0.01 out of hit testing, and its subviews with it.
  card->setAlpha(0.005);
  EXPECT_EQ(at(100, 150), screen);
  // A window of a higher level lies over the first, wherever it shows.
  auto over = std::make_shared<Window>();
  over->windowLevel = 1;
  over->makeKeyAndVisible();
  // Lies within the cover's area, so the same point tells which window was tried first.
  auto toast = View::make(Rect(0, 640, 390, 20));
  over->addSubview(toast);
  // The first window is passed in, yet the view found belongs to the other, so the argument does
  // not confine the search.
  EXPECT_EQ(at(100, 650), toast);
  EXPECT_EQ(Application::shared().hitTest({100, 100}), over) << "the window itself takes what its views do not";
  over->setHidden(true);
  EXPECT_EQ(at(100, 650), cover);
}

TEST_F(ViewTest, TransformLeavesCentreAndBoundsAndScalesTheFrame) {
  auto v = View::make(Rect(0, 0, 100, 50));
  v->setTransform(AffineTransform::scale(0.01, 0.01));
  EXPECT_EQ(v->bounds().size, (Size{100, 50}));
  // The frame is worked out from these two and the transform: a width of 100 * 0.01 = 1 around x =
  // 50. Going back to identity therefore restores it exactly.
  EXPECT_EQ(v->center(), (Point{50, 25}));
  EXPECT_NEAR(v->frame().width(), 1, 1e-9);
  v->setTransform(AffineTransform::identity());
  EXPECT_EQ(v->frame(), Rect(0, 0, 100, 50));
}

TEST_F(ViewTest, StackViewArrangesAlongItsAxis) {
  auto a = View::make();
  auto b = View::make();
  for (auto v : {a, b}) {
    LayoutConstraint::activate({v->widthAnchor().constraintEqualToConstant(25), v->heightAnchor().constraintEqualToConstant(25)});
  }
  auto stack = std::make_shared<StackView>();
  stack->spacing = 8;
  stack->distribution = StackViewDistribution::kFillEqually;
  stack->addArrangedSubview(a);
  stack->addArrangedSubview(b);
  // Two views and one gap: 25 + 8 + 25 = 58.
  EXPECT_EQ(stack->systemLayoutSizeFittingSize(), (Size{58, 25}));
  stack->setFrame(Rect(0, 0, 58, 25));
  stack->layoutIfNeeded();
  // Equal shares of (58 - 8) / 2 = 25 put the second view at 25 + 8 = 33.
  EXPECT_EQ(b->frame(), Rect(33, 0, 25, 25));
}

}  // namespace
}  // namespace uikit::testing
