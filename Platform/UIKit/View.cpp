/*
 * Implements the view tree: geometry, parent and child links, constraint layout, hit testing,
 * coordinate conversion, inherited traits and animation entry points. Parents own their subviews
 * and are reached back through weak links, which many lookups here climb. Setters of animatable
 * values tell the animation registry first, then change the field and pass the result to the
 * layer. Changes of size, subviews or constraints request layout; layoutSubtree() then works from
 * parent to child, placing subviews from their constraints and measuring those whose size no
 * constraint gives. Linking views or adding constraints needs a receiver already owned by a shared
 * pointer.
 */
#include "Platform/UIKit/View.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/GestureRecognizer.h"
#include "Platform/UIKit/ViewAnimationRegistry.h"
#include "Platform/UIKit/ViewController.h"
#include "Platform/UIKit/Window.h"

namespace uikit {

View::View() = default;

View::View(const Rect& frame) { setFrame(frame); }

// The layer's hooks share this cell and may outlive the view. Clearing it turns them into no-ops
// instead of leaving them a dangling pointer.
View::~View() { *selfCell_ = nullptr; }

const LayerPtr& View::layerPtr() const {
  // The layer is made on first request and starts from the current frame. Its hooks capture the
  // cell rather than a shared pointer to the view, so the layer does not keep its view alive.
  if (!layer_) {
    layer_ = makeLayer();
    layer_->setFrame(frame());
    auto cell = selfCell_;
    layer_->setRemoveAllAnimationsHook([cell] {
      if (*cell) ViewAnimationRegistry::shared().cancelAnimations(**cell);
    });
    layer_->setDrawHook([cell] {
      // The view is never const itself; layers reach it through this cell.
      if (!*cell) return;
      auto* view = const_cast<View*>(*cell);
      // Cleared before drawing, so a flag set again from within drawRect() survives for the next
      // round.
      view->needsDisplay_ = false;
      view->drawRect(view->bounds());
    });
  }
  return layer_;
}

LayerPtr View::makeLayer() const { return std::make_shared<Layer>(); }

// ---- geometry ----

Rect View::frame() const {
  // Without a transform the frame is just the bounds size laid around the centre.
  if (transform_.isIdentity()) {
    return Rect(center_.x - boundsSize_.width / 2, center_.y - boundsSize_.height / 2, boundsSize_.width,
                boundsSize_.height);
  }
  // With a transform, the four corners are mapped around the centre and the frame is the box that
  // encloses them. A 100 by 50 view centred at (100, 100) and turned by 90 degrees has corners at
  // x 100 ± 25 and y 100 ± 50, so its frame is (75, 50) with size 50 by 100.
  double hw = boundsSize_.width / 2, hh = boundsSize_.height / 2;
  Point corners[4] = {{-hw, -hh}, {hw, -hh}, {-hw, hh}, {hw, hh}};
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (auto c : corners) {
    Point t = transform_.apply(c);
    minX = std::min(minX, t.x);
    maxX = std::max(maxX, t.x);
    minY = std::min(minY, t.y);
    maxY = std::max(maxY, t.y);
  }
  return Rect(center_.x + minX, center_.y + minY, maxX - minX, maxY - minY);
}

// The frame is not stored; it is split into centre and bounds size, so (10, 20) with size 100 by
// 50 becomes centre (60, 45). The bounds origin is left alone, which keeps a scrolled position. A
// pure move requests no layout, because the subviews' coordinates do not depend on where this view
// sits.
void View::setFrame(const Rect& f) {
  // Runs before the fields change, while the old geometry can still be read from the view.
  noteAnimatableChange();
  bool resized = f.size != boundsSize_;
  center_ = {f.midX(), f.midY()};
  boundsSize_ = f.size;
  if (layer_) layer_->setFrame(frame());
  if (resized) setNeedsLayout();
}

// The centre stays fixed, so an untransformed view grows evenly on both sides: widening the bounds
// from 100 to 120 moves the left edge of the frame 10 to the left.
void View::setBounds(const Rect& b) {
  noteAnimatableChange();
  bool resized = b.size != boundsSize_;
  boundsOrigin_ = b.origin;
  boundsSize_ = b.size;
  if (layer_) layer_->setFrame(frame());
  if (resized) setNeedsLayout();
}

void View::setCenter(Point c) {
  noteAnimatableChange();
  center_ = c;
  if (layer_) layer_->setFrame(frame());
}

void View::setTransform(const AffineTransform& t) {
  noteAnimatableChange();
  transform_ = t;
  if (layer_) layer_->setFrame(frame());
}

void View::setAlpha(double a) {
  noteAnimatableChange();
  alpha_ = a;
  layer().opacity = a;
}

void View::setHidden(bool h) { hidden_ = h; }

void View::setBackgroundColor(std::optional<Color> color) {
  noteAnimatableChange();
  backgroundColor_ = color;
  layer().backgroundColor = std::move(color);
}

Color View::tintColor() const {
  // The nearest view with a tint of its own wins, starting with the receiver; the system blue
  // applies when the whole chain has none.
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    if (v->tintColor_) return *v->tintColor_;
  }
  return Color::systemBlue();
}

void View::noteAnimatableChange() {
  // Setters also run inside the constructor that takes a frame, before a shared pointer owns the
  // view. The weak reference is expired then, and the registry is not told.
  if (weak_from_this().expired()) return;
  ViewAnimationRegistry::shared().noteChange(*this);
}

// ---- hierarchy ----

ViewPtr View::viewWithTag(long tag) {
  // The search goes depth first: the receiver's own tag comes before its subviews, and the whole
  // subtree of an earlier subview before a later one.
  if (tag_ == tag) return sharedAs<View>();
  for (const auto& sub : subviews_) {
    if (auto found = sub->viewWithTag(tag)) return found;
  }
  return nullptr;
}

std::shared_ptr<Window> View::window() const {
  const View* v = this;
  while (v) {
    if (auto w = dynamic_cast<const Window*>(v)) return std::const_pointer_cast<Window>(w->sharedAs<Window>());
    v = v->superview_.lock().get();
  }
  return nullptr;
}

bool View::isVisibleOnScreen() const {
  // One hidden or nearly transparent ancestor is enough to hide the view. Alphas are tested one by
  // one, not multiplied, so two nested views at 0.1 still count as visible. Being in a window is
  // not required.
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    if (v->hidden_ || v->alpha_ <= 0.01) return false;
  }
  return true;
}

void View::addSubview(const ViewPtr& view) { insertSubview(view, subviews_.size()); }

void View::insertSubview(const ViewPtr& view, std::size_t index) {
  // Refuses a null view, the view itself and any of its own ancestors; accepting an ancestor would
  // close the tree into a cycle, and the upward walks would not end.
  if (!view || view.get() == this || isDescendantOfView(*view)) return;
  auto keep = view;  // stays alive while it moves between parents
  auto oldParent = view->superview();
  Window* oldWindow = view->window().get();
  auto newWindowPtr = window();
  Window* newWindow = newWindowPtr.get();
  if (oldParent.get() == this) {
    // A view already in this parent is only reordered: no move callbacks run and no layout is
    // requested.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    std::size_t cur = static_cast<std::size_t>(it - subviews_.begin());
    subviews_.erase(it);
    // The index counts positions before the erase, so it shifts down when the view came from an
    // earlier one. Moving A to 2 in [A, B, C] leaves [B, C], turns the index into 1 and gives [B,
    // A, C], with A just before C as asked.
    if (index > cur) --index;
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    return;
  }
  view->willMoveToSuperview(this);
  // Skipped when both parents share a window, so a move inside one window does not end the view's
  // animations or first responder status through this call.
  if (oldWindow != newWindow) view->moveToWindow(newWindow, oldWindow);
  if (oldParent) {
    oldParent->willRemoveSubview(*view);
    auto& v = oldParent->subviews_;
    v.erase(std::remove(v.begin(), v.end(), view), v.end());
  }
  // Clamped only now because the callbacks above may have changed the list; an index past the end
  // would make an invalid iterator.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
  view->superview_ = sharedAs<View>();
  static std::atomic<std::uint64_t> placements{0};
  // The counter is shared by all views, so a later placement has a higher number wherever it
  // happens. Reordering inside the same parent returned earlier and keeps the old number.
  view->placementOrder_ = ++placements;
  layer().addSublayer(view->layerPtr());
  view->didMoveToSuperview();
  didAddSubview(*view);
  setNeedsLayout();
}

void View::insertSubviewBelow(const ViewPtr& view, const ViewPtr& sibling) {
  // An unknown sibling puts the view in front of everything. The position found may count the view
  // itself, which insertSubview() corrects: in [A, B, C], placing C below A asks for index 0 and
  // gives [C, A, B].
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  insertSubview(view, it == subviews_.end() ? subviews_.size() : static_cast<std::size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(const ViewPtr& view, const ViewPtr& sibling) {
  // One past the sibling's position, so the view lands directly in front of it; if the sibling is
  // not found, the view goes to the end.
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  insertSubview(view,
                it == subviews_.end() ? subviews_.size() : static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

void View::bringSubviewToFront(const ViewPtr& view) {
  // The last subview is the frontmost one, which is why hitTestSubviews() searches from the end. A
  // view that is not a subview here is ignored.
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.push_back(view);
}

void View::sendSubviewToBack(const ViewPtr& view) {
  auto it = std::find(subviews_.begin(), subviews_.end(), view);
  if (it == subviews_.end()) return;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), view);
}

void View::removeFromSuperview() {
  auto parent = superview();
  if (!parent) return;
  // The parent's list may hold the last reference, so this one keeps the view alive through the
  // erase and the callbacks after it.
  auto self = sharedAs<View>();
  auto oldWindowPtr = window();
  willMoveToSuperview(nullptr);
  // Must come while the view is still linked, since the window was found through the superview
  // chain.
  if (oldWindowPtr) moveToWindow(nullptr, oldWindowPtr.get());
  parent->willRemoveSubview(*this);
  auto& v = parent->subviews_;
  v.erase(std::remove_if(v.begin(), v.end(), [this](const ViewPtr& p) { return p.get() == this; }), v.end());
  superview_.reset();
  if (layer_) layer_->removeFromSuperlayer();
  // Constraints that tie this view to its old ancestors go with the move.
  for (View* a = parent.get(); a; a = a->superview_.lock().get()) {
    // Only the lists of the old ancestors are searched; constraints held by the view itself or
    // inside its subtree stay. One is dropped when either item is this view or lies within it, so
    // a nested label also loses a tie to the old parent.
    auto& cs = a->constraints_;
    for (auto it = cs.begin(); it != cs.end();) {
      auto f = (*it)->firstItem();
      auto s = (*it)->secondItem();
      bool touches = (f && (f.get() == this || f->isDescendantOfView(*this))) ||
                     (s && (s.get() == this || s->isDescendantOfView(*this)));
      if (touches) {
        (*it)->active_ = false;
        (*it)->owner_.reset();
        it = cs.erase(it);
      } else {
        ++it;
      }
    }
  }
  didMoveToSuperview();
  parent->setNeedsLayout();
}

void View::moveToWindow(Window* newWindow, Window* oldWindow) {
  // A parent gets its will-move callback before its subviews do and its did-move callback after
  // them, so the whole subtree has been told by the time the parent's didMoveToWindow() runs.
  willMoveToWindow(newWindow);
  // Applies only when the view ends up in no window; going straight from one window to another
  // keeps animations and the first responder.
  if (oldWindow && !newWindow) {
    // Leaving the window ends the view's running animations, unfinished.
    ViewAnimationRegistry::shared().cancelAnimations(*this);
    if (isFirstResponder()) resignFirstResponder();
  }
  for (const auto& sub : subviews_) sub->moveToWindow(newWindow, oldWindow);
  didMoveToWindow();
}

bool View::isDescendantOfView(const View& view) const {
  // The walk starts at the view itself, so a view counts as its own descendant.
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    if (v == &view) return true;
  }
  return false;
}

// ---- constraints ----

void View::addConstraint(const LayoutConstraintPtr& c) {
  if (!c) return;
  // Adding the same constraint again keeps a single entry, so the layout does not count it twice,
  // but still refreshes its active state and owner.
  if (std::find(constraints_.begin(), constraints_.end(), c) == constraints_.end()) constraints_.push_back(c);
  c->active_ = true;
  c->owner_ = sharedAs<View>();
  setNeedsLayout();
}

void View::addConstraints(const std::vector<LayoutConstraintPtr>& cs) {
  for (const auto& c : cs) addConstraint(c);
}

void View::removeConstraint(const LayoutConstraintPtr& c) {
  auto it = std::find(constraints_.begin(), constraints_.end(), c);
  // A constraint that is not in this view's list is left untouched, so one held by another view
  // stays active.
  if (it == constraints_.end()) return;
  constraints_.erase(it);
  c->active_ = false;
  c->owner_.reset();
  setNeedsLayout();
}

void View::removeConstraints(const std::vector<LayoutConstraintPtr>& cs) {
  for (const auto& c : cs) removeConstraint(c);
}

// ---- layout engine ----

namespace {

// Attributes not listed count as vertical. Callers pass the first attribute, so that one alone
// decides the axis of a constraint.
bool isHorizontal(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::kLeft:
    case LayoutAttribute::kRight:
    case LayoutAttribute::kLeading:
    case LayoutAttribute::kTrailing:
    case LayoutAttribute::kWidth:
    case LayoutAttribute::kCenterX:
      return true;
    default:
      return false;
  }
}

enum class Edge { kMin, kMax, kCenter, kSize, kNone };

// Reduces both axes to the same few edges, so one algorithm can serve them. Leading is treated as
// left and trailing as right, whatever the text direction.
Edge edgeOf(LayoutAttribute a) {
  switch (a) {
    case LayoutAttribute::kLeft:
    case LayoutAttribute::kLeading:
    case LayoutAttribute::kTop:
      return Edge::kMin;
    case LayoutAttribute::kRight:
    case LayoutAttribute::kTrailing:
    case LayoutAttribute::kBottom:
      return Edge::kMax;
    case LayoutAttribute::kCenterX:
    case LayoutAttribute::kCenterY:
      return Edge::kCenter;
    case LayoutAttribute::kWidth:
    case LayoutAttribute::kHeight:
      return Edge::kSize;
    default:
      return Edge::kNone;
  }
}

// A constraint seen from one view S: S.edge rel other.otherEdge * m + c.
struct Rel {
  Edge edge;
  const View* other;  // null: a constant
  Edge otherEdge;
  LayoutRelation relation;
  double multiplier;
  double constant;
  float priority;
};

// Needed when a constraint is read from its second item: a <= b + 8 becomes b >= a - 8.
LayoutRelation flip(LayoutRelation r) {
  if (r == LayoutRelation::kLessThanOrEqual) return LayoutRelation::kGreaterThanOrEqual;
  if (r == LayoutRelation::kGreaterThanOrEqual) return LayoutRelation::kLessThanOrEqual;
  return r;
}

// Constraints of the axis that mention view, normalised with view first.
std::vector<Rel> relationsOf(const View& view, bool horizontal, const std::vector<const View*>& owners) {
  // The owners are the views whose lists are searched. The callers pass the parent and the view
  // itself, so a constraint held by a higher ancestor does not take part.
  std::vector<Rel> out;
  for (const View* owner : owners) {
    if (!owner) continue;
    for (const auto& c : owner->constraints()) {
      if (!c->isActive() || isHorizontal(c->firstAttribute()) != horizontal) continue;
      auto f = c->firstItem();
      auto s = c->secondItem();
      // When the view is the second item, the equation is solved for it instead. With label.left =
      // image.right + 8, the image gets image.right = label.left - 8. A zero multiplier cannot be
      // divided by, so such a constraint is seen only from its first item.
      if (f.get() == &view) {
        out.push_back({edgeOf(c->firstAttribute()), s.get(), edgeOf(c->secondAttribute()), c->relation(),
                       c->multiplier(), c->constant(), c->priority()});
      } else if (s.get() == &view && f && c->multiplier() != 0) {
        // f.a = view.b * m + c  <=>  view.b = f.a / m - c / m
        out.push_back({edgeOf(c->secondAttribute()), f.get(), edgeOf(c->firstAttribute()), flip(c->relation()),
                       1.0 / c->multiplier(), -c->constant() / c->multiplier(), c->priority()});
      }
    }
  }
  return out;
}

double axisSize(const Size& s, bool horizontal) { return horizontal ? s.width : s.height; }

// A size the container could take along one axis, with the weakest priority on the chain that
// produced it.
struct Candidate {
  double extent;
  float priority;
};

}  // namespace

Size View::sizeThatFits(Size size) const {
  (void)size;
  Size s = intrinsicContentSize();
  // A negative dimension stands for no intrinsic size. If either is negative, the current bounds
  // supply both, so the two sources are never mixed.
  if (s.width < 0 || s.height < 0) return bounds().size;
  return s;
}

void View::sizeToFit() {
  Size s = sizeThatFits(bounds().size);
  // The frame's origin is kept and the centre moves: a view at x 10 grown from 40 to 60 wide has
  // its centre go from 30 to 40.
  Rect f = frame();
  setFrame(Rect(f.origin, s));
}

// Works out how large the view must be to hold its subviews. On each axis it follows equality
// constraints from the view's min edge to find where every subview starts, then lets the subviews
// tied to the far edge or the centre propose an extent. A label 100 wide with left = 16 and right
// = parent.right - 16 proposes 16 + 100 + 16 = 132. The intrinsic size, with negative values
// raised to zero, is the lower limit.
Size View::contentFittingSize(double maxWidth) const {
  Size intrinsic = intrinsicContentSizeForWidth(maxWidth);
  Size result{std::max(0.0, intrinsic.width), std::max(0.0, intrinsic.height)};
  if (subviews_.empty()) return result;

  // A subview's size is asked for by every chain that passes it, on both
  // axes (at the same width when none is given); measuring it once per width
  // keeps nested layouts from costing a power of their depth.
  std::map<std::pair<const View*, double>, Size> measured;
  auto sizeAt = [&](const View* s, double width) -> Size {
    // The entry is inserted first and filled only if it is new, so one lookup serves both cases.
    auto [it, fresh] = measured.try_emplace({s, width});
    if (fresh) it->second = s->systemLayoutSizeFittingSize({width, 0});
    return it->second;
  };
  // The axes are solved separately: the vertical pass takes its widths from maxWidth, not from the
  // width just found.
  for (int axis = 0; axis < 2; ++axis) {
    bool horizontal = axis == 0;
    std::vector<Candidate> candidates;
    // Sizes of the subviews and their leading/top offsets from this view.
    std::vector<const View*> subs;
    for (const auto& s : subviews_) subs.push_back(s.get());
    auto measureSubview = [&](const View* s) -> Size {
      double avail = 0;
      // A width of 0 means no limit, so this gives the subview's natural width.
      if (horizontal) return sizeAt(s, 0);
      // Vertical: measure with the width the horizontal chain allows.
      if (maxWidth > 0) {
        double lead = 0, trail = 0;
        bool hasLead = false, hasTrail = false;
        // Takes the side margins off the limit. With maxWidth 320, left = 16 and right =
        // parent.right - 16, the subview is measured at 288. A centred subview whose left margin
        // is already known gets the same margin on the right.
        for (const Rel& r : relationsOf(*s, true, {this, s})) {
          if (r.other != this || r.relation != LayoutRelation::kEqual) continue;
          if (r.edge == Edge::kMin && r.otherEdge == Edge::kMin) { lead = r.constant; hasLead = true; }
          if (r.edge == Edge::kMax && r.otherEdge == Edge::kMax) { trail = -r.constant; hasTrail = true; }
          if (r.edge == Edge::kCenter && r.otherEdge == Edge::kCenter && hasLead) trail = lead;
        }
        (void)hasTrail;
        avail = maxWidth - lead - trail;
      }
      // If the margins use up all the space, the subview is measured without a limit rather than
      // at a negative width.
      return sizeAt(s, avail > 0 ? avail : 0);
    };
    // Kept per axis, because the same subview is measured at different widths in the two passes.
    std::unordered_map<const View*, Size> axisSizes;
    auto subviewSize = [&](const View* s) -> Size {
      if (auto it = axisSizes.find(s); it != axisSizes.end()) return it->second;
      return axisSizes[s] = measureSubview(s);
    };
    // Offset of a subview's min edge from our min edge, with the weakest
    // priority along the chain that fixes it.
    struct Offset {
      bool known = false;
      double value = 0;
      float priority = 0;
    };
    std::vector<int> visiting(subs.size(), 0);
    // Views that are not direct subviews give -1, and the relation is passed over, since their
    // position here is unknown.
    auto indexOf = [&](const View* v) -> int {
      for (std::size_t i = 0; i < subs.size(); ++i) {
        if (subs[i] == v) return static_cast<int>(i);
      }
      return -1;
    };
    // Returns one offset for each chain that leads to the subview, so rival chains can be weighed
    // by priority later. If A starts at 10 and is 50 wide, B.left = A.right + 8 puts B at 10 + 50
    // + 8 = 68.
    std::function<std::vector<Offset>(int)> minOffsets = [&](int i) -> std::vector<Offset> {
      // Chains are followed without caching: a result cut short by a cycle
      // must not stand for the full answer.
      if (visiting[static_cast<std::size_t>(i)] == 1) return {};
      visiting[static_cast<std::size_t>(i)] = 1;
      const View* s = subs[static_cast<std::size_t>(i)];
      std::vector<Offset> out;
      double size = axisSize(subviewSize(s), horizontal);
      for (const Rel& r : relationsOf(*s, horizontal, {this, s})) {
        if (r.relation != LayoutRelation::kEqual) continue;
        // A chain can start at this view's min edge, which lies at 0, but not at its far edge:
        // that depends on the extent being worked out.
        if (r.other == this && r.otherEdge == Edge::kMin) {
          double base = r.constant;
          if (r.edge == Edge::kMin) out.push_back({true, base, r.priority});
          if (r.edge == Edge::kCenter) out.push_back({true, base - size / 2, r.priority});
          if (r.edge == Edge::kMax) out.push_back({true, base - size, r.priority});
        } else if (r.other && r.other != this) {
          int j = indexOf(r.other);
          if (j < 0) continue;
          double otherSize = axisSize(subviewSize(r.other), horizontal);
          for (const Offset& o : minOffsets(j)) {
            double edgePos = o.value;
            if (r.otherEdge == Edge::kMax) edgePos += otherSize;
            if (r.otherEdge == Edge::kCenter) edgePos += otherSize / 2;
            if (r.otherEdge == Edge::kSize) continue;
            double base = edgePos + r.constant;
            // A chain is only as strong as its weakest link: priorities 1000 and 250 give 250.
            float pr = std::min(o.priority, r.priority);
            if (r.edge == Edge::kMin) out.push_back({true, base, pr});
            if (r.edge == Edge::kCenter) out.push_back({true, base - size / 2, pr});
            if (r.edge == Edge::kMax) out.push_back({true, base - size, pr});
          }
        }
      }
      // Unmarked on the way out, so that another chain may pass through this subview. The mark
      // blocks only views on the current path, which stops two subviews that refer to each other
      // from recursing forever.
      visiting[static_cast<std::size_t>(i)] = 0;
      return out;
    };
    for (std::size_t i = 0; i < subs.size(); ++i) {
      const View* s = subs[i];
      double size = axisSize(subviewSize(s), horizontal);
      auto offsets = minOffsets(static_cast<int>(i));
      for (const Rel& r : relationsOf(*s, horizontal, {this, s})) {
        if (r.other != this || r.relation != LayoutRelation::kEqual) continue;
        if (r.edge == Edge::kMax && r.otherEdge == Edge::kMax) {
          for (const Offset& o : offsets) {
            candidates.push_back({o.value + size - r.constant, std::min(o.priority, r.priority)});
          }
        }
        if (r.edge == Edge::kCenter && r.otherEdge == Edge::kCenter && r.multiplier == 1) {
          // Centred: the extent mirrors the min-edge offset around the centre.
          for (const Offset& o : offsets) {
            // With the subview starting at 20, 60 wide and exactly centred, the extent is 2 * 20 +
            // 60 = 100, leaving 20 on either side. A constant moves the subview off the centre, so
            // twice its value is taken off.
            candidates.push_back({2 * o.value + size - 2 * r.constant, std::min(o.priority, r.priority)});
          }
        }
      }
    }
    if (!candidates.empty()) {
      float best = 0;
      // The strongest candidates decide and weaker ones are dropped. Among equals the largest
      // wins, so that the content of each fits. The exact comparison works because best is a copy
      // of one of the priorities.
      for (const auto& c : candidates) best = std::max(best, c.priority);
      double extent = 0;
      for (const auto& c : candidates) {
        if (c.priority == best) extent = std::max(extent, c.extent);
      }
      if (horizontal) {
        result.width = std::max(result.width, extent);
      } else {
        result.height = std::max(result.height, extent);
      }
    }
  }
  return result;
}

Size View::systemLayoutSizeFittingSize(Size target) const {
  std::optional<double> fixed[2];
  double upper[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  double lower[2] = {0, 0};
  float fixedPriority[2] = {0, 0};
  for (const auto& c : constraints_) {
    // Considers only active constraints that this view holds on its own width or height against a
    // constant; one with a second item depends on another view and is left to
    // applyConstraintLayout().
    if (!c->isActive() || c->firstItem().get() != this || c->secondItem()) continue;
    int axis = c->firstAttribute() == LayoutAttribute::kWidth ? 0 : c->firstAttribute() == LayoutAttribute::kHeight ? 1 : -1;
    if (axis < 0) continue;
    if (c->relation() == LayoutRelation::kEqual) {
      // Among fixed sizes the higher priority wins and the first is kept on a tie. Limits have no
      // such contest: the tightest maximum and the largest minimum apply.
      if (!fixed[axis] || c->priority() > fixedPriority[axis]) {
        fixed[axis] = c->constant();
        fixedPriority[axis] = c->priority();
      }
    } else if (c->relation() == LayoutRelation::kLessThanOrEqual) {
      upper[axis] = std::min(upper[axis], c->constant());
    } else {
      lower[axis] = std::max(lower[axis], c->constant());
    }
  }
  // Only the target's width is used, and zero or less means no limit. A fixed width replaces it
  // and a maximum caps it: a target of 300 with a maximum of 200 measures the content at 200, so
  // its height matches the narrower width.
  double maxWidth = target.width > 0 ? target.width : 0;
  if (fixed[0]) maxWidth = *fixed[0];
  if (std::isfinite(upper[0])) maxWidth = maxWidth > 0 ? std::min(maxWidth, upper[0]) : upper[0];
  // With both dimensions fixed the subtree need not be measured at all.
  Size content = (fixed[0] && fixed[1]) ? Size{*fixed[0], *fixed[1]} : contentFittingSize(maxWidth);
  // Raising the upper bound to the lower one keeps the range valid for std::clamp, and lets the
  // minimum win a conflict: at least 50 and at most 30 gives 50.
  double w = fixed[0] ? *fixed[0] : std::clamp(content.width, lower[0], std::max(lower[0], upper[0]));
  double h = fixed[1] ? *fixed[1] : std::clamp(content.height, lower[1], std::max(lower[1], upper[1]));
  return {w, h};
}

// Turns equality constraints into frames for the direct subviews. For each axis it first settles
// the length, then the position. Inequalities are skipped here and count only through
// systemLayoutSizeFittingSize(), when a subview has to be measured. Subviews that translate
// autoresizing keep the frame they have.
void View::applyConstraintLayout() {
  // Two passes so that siblings placed in the first are known in the second.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& subPtr : subviews_) {
      View* s = subPtr.get();
      if (s->translatesAutoresizing_) continue;
      Rect f = s->frame();
      // Starting from the current frame means that an axis without a position constraint keeps its
      // place.
      double pos[2] = {f.x(), f.y()};
      double size[2] = {f.width(), f.height()};
      Size fit{-1, -1};
      for (int axis = 0; axis < 2; ++axis) {
        bool horizontal = axis == 0;
        auto rels = relationsOf(*s, horizontal, {this, s});
        double parentSize = horizontal ? bounds().width() : bounds().height();
        std::optional<double> minPos, maxPos, centerPos, sz;
        // Below any ordinary priority, so the first size constraint is accepted and only a
        // stronger one replaces it.
        float szPriority = -1;
        for (const Rel& r : rels) {
          if (r.relation != LayoutRelation::kEqual) continue;
          auto posOf = [&](const View* o, Edge e) -> std::optional<double> {
            if (o == this) {
              if (e == Edge::kMin) return 0.0;
              if (e == Edge::kMax) return parentSize;
              if (e == Edge::kCenter) return parentSize / 2;
              return std::nullopt;
            }
            // A sibling's position is read from its frame as it stands. If B depends on A but
            // comes earlier in the list, the first pass places B by A's old frame and the second
            // by the new one.
            if (o && o->superview_.lock().get() == this) {
              Rect of = o->frame();
              double mn = horizontal ? of.x() : of.y();
              double ln = horizontal ? of.width() : of.height();
              if (e == Edge::kMin) return mn;
              if (e == Edge::kMax) return mn + ln;
              if (e == Edge::kCenter) return mn + ln / 2;
            }
            return std::nullopt;
          };
          if (r.edge == Edge::kSize) {
            // The length may be a constant, or a share of the parent's or a sibling's size: half
            // the width of a 320 wide parent less 8 is 320 * 0.5 - 8 = 152.
            double value;
            if (!r.other) {
              value = r.constant;
            } else if (r.other == this && r.otherEdge == Edge::kSize) {
              value = parentSize * r.multiplier + r.constant;
            } else if (r.other->superview_.lock().get() == this && r.otherEdge == Edge::kSize) {
              Rect of = r.other->frame();
              value = (horizontal ? of.width() : of.height()) * r.multiplier + r.constant;
            } else {
              continue;
            }
            if (r.priority > szPriority) {
              sz = value;
              szPriority = r.priority;
            }
            continue;
          }
          auto base = posOf(r.other, r.otherEdge);
          if (!base) continue;
          // The multiplier shifts the centre along the parent: in a width of 400, multiplier 0.5
          // and constant 10 give 200 * 0.5 + 10 = 110.
          double value = (r.other == this && r.otherEdge == Edge::kCenter) ? parentSize / 2 * r.multiplier + r.constant
                                                                          : *base + r.constant;
          if (r.edge == Edge::kMin && !minPos) minPos = value;
          if (r.edge == Edge::kMax && !maxPos) maxPos = value;
          if (r.edge == Edge::kCenter && !centerPos) centerPos = value;
        }
        double length;
        // An explicit size comes first, then the distance between two pinned edges, and only then
        // the measured content. Measuring last avoids walking the subtree when the constraints
        // already give the answer.
        if (sz) {
          length = *sz;
        } else if (minPos && maxPos) {
          length = *maxPos - *minPos;
        } else {
          if (fit.width < 0) fit = s->systemLayoutSizeFittingSize({horizontal ? 0 : size[0], 0});
          length = horizontal ? fit.width : fit.height;
          // The height is measured again at the width settled in the first round of the loop: text
          // that fits one line at its natural width may need several in a narrower frame.
          if (!horizontal && fit.width >= 0 && size[0] > 0) {
            length = s->systemLayoutSizeFittingSize({size[0], 0}).height;
          }
        }
        // Edges that cross, such as a min edge at 50 and a max edge at 30, give zero rather than a
        // negative length.
        size[axis] = std::max(0.0, length);
        // If several positions are given, the min edge beats the centre and the centre beats the
        // max edge.
        if (minPos) {
          pos[axis] = *minPos;
        } else if (centerPos) {
          pos[axis] = *centerPos - size[axis] / 2;
        } else if (maxPos) {
          pos[axis] = *maxPos - size[axis];
        }
      }
      Rect nf(pos[0], pos[1], size[0], size[1]);
      // An unchanged frame is not set again, so a repeated layout does not report an animatable
      // change for a view that has not moved.
      if (nf != s->frame()) s->setFrame(nf);
    }
  }
}

void View::layoutSubviews() { applyConstraintLayout(); }

void View::layoutSubtree() {
  auto vc = viewController_.lock();
  if (vc) vc->viewWillLayoutSubviews();
  // The view places its subviews before they lay out their own, since each relies on the size it
  // has just been given. The controller's callbacks enclose this step alone and not the deeper
  // levels.
  layoutSubviews();
  if (vc) vc->viewDidLayoutSubviews();
  // Iterates over a copy, because a layout callback may add or remove subviews and would
  // invalidate the iterators of the live list.
  auto subs = subviews_;
  for (const auto& s : subs) s->layoutSubtree();
}

// Lays out the subtree at once, whether or not a request is pending.
void View::layoutIfNeeded() { layoutSubtree(); }

EdgeInsets View::safeAreaInsets() const {
  auto w = window();
  if (!w) return {};
  EdgeInsets wi = w->safeAreaInsets();
  if (w.get() == this) return wi;
  // The insets are the parts of this view that reach into the window's unsafe margins. With a top
  // inset of 40, a view starting at y 30 gets 10 and one starting at 60 gets 0. In a window 800
  // high with a bottom inset of 20, a view ending at 790 gets 790 - 780 = 10.
  Rect r = convertRectToView(bounds(), w.get());
  Rect wb = w->bounds();
  EdgeInsets out;
  out.top = std::max(0.0, wi.top - r.y());
  out.left = std::max(0.0, wi.left - r.x());
  out.bottom = std::max(0.0, r.maxY() - (wb.height() - wi.bottom));
  out.right = std::max(0.0, r.maxX() - (wb.width() - wi.right));
  return out;
}

// ---- coordinates ----

Point View::originInRoot() const {
  // The position of our bounds origin in root coordinates.
  Point p{0, 0};
  const View* v = this;
  while (v) {
    auto parent = v->superview_.lock();
    Rect f = v->frame();
    // Each level adds its frame origin and takes off its bounds origin, the scrolled distance. A
    // child at y 20 in a parent at y 50 scrolled by 100 comes to 20 + 50 - 100 = -30. Only offsets
    // are summed, so a transform counts just through the frame it produces.
    p.x += f.x() - v->boundsOrigin_.x;
    p.y += f.y() - v->boundsOrigin_.y;
    if (!parent) {
      // The root's own frame origin is the root coordinate origin.
      p.x -= f.x();
      p.y -= f.y();
    }
    v = parent.get();
  }
  return p;
}

std::shared_ptr<View> View::hitTest(Point point) const {
  // A hidden, nearly transparent or disabled view takes its whole subtree out of touch handling,
  // as the subviews are not asked.
  if (hidden_ || alpha_ <= 0.01 || !userInteractionEnabled_) return nullptr;
  const bool inside = pointInside(point);
  // Layout here places what it can and leaves the rest where the screen
  // put it, so a container may be smaller than what it shows: a subview
  // is touched where it shows, past the edge of a superview that does not
  // clip it (as the tree prints it), never past a clipping one or the
  // window's.
  if (!inside && (clipsToBounds() || !superview_.lock())) return nullptr;
  // Subviews go first, so the deepest one under the point gets the touch. For a point outside,
  // only a subview can be the answer, never this view.
  if (auto hit = hitTestSubviews(point)) return hit;
  return inside ? std::const_pointer_cast<View>(sharedAs<View>()) : nullptr;
}

std::shared_ptr<View> View::hitTestSubviews(Point point) const {
  // Runs from the last subview to the first, so the frontmost of overlapping views wins.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const View& sub = **it;
    // As convertPointToView places a subview: its frame, less its bounds origin.
    const Rect frame = sub.frame();
    // For a subview at (50, 100), the point (60, 130) becomes (10, 30); if its bounds are scrolled
    // down by 200, it becomes (10, 230).
    const Point inside{point.x - frame.x() + sub.boundsOrigin_.x, point.y - frame.y() + sub.boundsOrigin_.y};
    if (auto hit = sub.hitTest(inside)) return hit;
  }
  return nullptr;
}

Point View::convertPointToView(Point pt, const View* view) const {
  // Goes through the root both views share: up by this view's offset, down by the other's. Views
  // in separate trees have no common root, so the result would mean nothing. Null stands for root
  // coordinates.
  Point a = originInRoot();
  Point b = view ? view->originInRoot() : Point{0, 0};
  return {pt.x + a.x - b.x, pt.y + a.y - b.y};
}

Point View::convertPointFromView(Point pt, const View* view) const {
  Point a = view ? view->originInRoot() : Point{0, 0};
  Point b = originInRoot();
  return {pt.x + a.x - b.x, pt.y + a.y - b.y};
}

Rect View::convertRectToView(const Rect& r, const View* view) const {
  return Rect(convertPointToView(r.origin, view), r.size);
}

Rect View::convertRectFromView(const Rect& r, const View* view) const {
  return Rect(convertPointFromView(r.origin, view), r.size);
}

// ---- gestures ----

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
  if (!g) return;
  // A recogniser belongs to one view at a time, so it leaves its old view before joining this one.
  // Leaving later would clear the view just set.
  if (auto old = g->view(); old && old.get() != this) old->removeGestureRecognizer(g);
  if (std::find(gestures_.begin(), gestures_.end(), g) == gestures_.end()) gestures_.push_back(g);
  g->setView(sharedAs<View>());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& g) {
  auto it = std::find(gestures_.begin(), gestures_.end(), g);
  if (it == gestures_.end()) return;
  // `g` may be the list's own element (a caller passing
  // gestureRecognizers().back()): keep the recogniser past the erase.
  const std::shared_ptr<GestureRecognizer> removed = *it;
  gestures_.erase(it);
  removed->setView(nullptr);
}

// ---- traits ----

TraitCollection View::traitCollection() const {
  const auto& device = Device::current();
  TraitCollection t;
  // The base gives every trait a definite value, and over() replaces values only with specified
  // ones, so the result never has an unspecified trait.
  t.userInterfaceStyle = UserInterfaceStyle::kLight;
  t.verticalSizeClass = UserInterfaceSizeClass::kRegular;
  t.horizontalSizeClass =
      device.model == "iPad" ? UserInterfaceSizeClass::kRegular : UserInterfaceSizeClass::kCompact;
  std::vector<const View*> chain{this};
  for (auto v = superview(); v; v = v->superview()) chain.push_back(v.get());
  // Overrides are applied from the root down, so the nearest one wins: under a dark window, a
  // subview set to light is light together with its own subviews.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) t = (*it)->traitOverride_.over(t);
  return t;
}

void View::setOverrideTraitCollection(const TraitCollection& traits) {
  std::vector<std::pair<View*, TraitCollection>> before;
  std::function<void(View&)> collect = [&](View& v) {
    // The old traits must be read before the override changes, since they are computed from it on
    // demand and could not be recovered afterwards.
    before.emplace_back(&v, v.traitCollection());
    for (const auto& sub : v.subviews_) collect(*sub);
  };
  collect(*this);
  traitOverride_ = traits;
  // The views stay alive: the subtree is owned by the receiver, which the
  // caller holds.
  for (const auto& [view, previous] : before) {
    // Compares effective traits, so a subview whose own override hides the change is not notified.
    if (view->traitCollection() == previous) continue;
    view->traitCollectionDidChange(previous);
    if (auto vc = view->owningViewController()) vc->traitCollectionDidChange(previous);
  }
}

void View::setOverrideUserInterfaceStyle(UserInterfaceStyle style) {
  // Starts from the current override to keep its size classes. Passing the unspecified style lets
  // the view inherit its appearance again.
  TraitCollection t = traitOverride_;
  t.userInterfaceStyle = style;
  setOverrideTraitCollection(t);
}

ImagePtr View::snapshotImage() const {
  Size s = bounds().size;
  // A view without area has no image. Otherwise the image is filled with the background colour, or
  // clear if there is none.
  if (s.width <= 0 || s.height <= 0) return nullptr;
  return Image::filled(s, backgroundColor_.value_or(Color::clear()));
}

// ---- animations ----

void View::animate(double duration, std::function<void()> animations, std::function<void(bool)> completion) {
  animate(duration, 0, kAnimationNone, std::move(animations), std::move(completion));
}

void View::animate(double duration, double delay, unsigned options, std::function<void()> animations,
                   std::function<void(bool)> completion) {
  (void)options;
  // The shorter overload and the spring variant both end here, so the registry has a single way in
  // for them.
  ViewAnimationRegistry::shared().run(delay, duration, animations, std::move(completion));
}

void View::animateWithSpring(double duration, double delay, double dampingRatio, double initialVelocity,
                             unsigned options, std::function<void()> animations,
                             std::function<void(bool)> completion) {
  (void)dampingRatio;
  (void)initialVelocity;
  animate(duration, delay, options, std::move(animations), std::move(completion));
}

void View::transitionWithView(const ViewPtr& view, double duration, unsigned options,
                              std::function<void()> animations, std::function<void(bool)> completion) {
  (void)options;
  ViewAnimationRegistry::shared().run(0, duration, [&] {
    // Reports the view inside the animation block, so the transition involves it even if the block
    // changes none of its properties. The lambda borrows its captures by reference and must not be
    // called after this function returns.
    if (view) view->noteAnimatableChange();
    if (animations) animations();
  }, std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
  auto& r = ViewAnimationRegistry::shared();
  // A counter rather than a flag, so that nested calls work: when the inner one ends, the depth
  // falls from 2 to 1 and animations stay off until the outer one finishes.
  ++r.disabledDepth;
  if (actions) actions();
  --r.disabledDepth;
}

void View::setAnimationsEnabled(bool enabled) { ViewAnimationRegistry::shared().setEnabled(enabled); }

bool View::areAnimationsEnabled() { return ViewAnimationRegistry::shared().enabled(); }

int View::runningAnimationCount() const { return ViewAnimationRegistry::shared().countFor(*this); }

std::string View::description() const {
  Rect f = frame();
  char buf[128];
  std::snprintf(buf, sizeof buf, "; frame = (%g %g; %g %g)", f.x(), f.y(), f.width(), f.height());
  std::string s = Object::description();
  // Drops the last character of the base text, which must not be empty, so the extra fields go
  // inside the closing bracket that the return adds back. A zero tag and an empty identifier are
  // left out.
  s.pop_back();
  s += buf;
  if (tag_) s += "; tag = " + std::to_string(tag_);
  if (!accessibilityIdentifier_.empty()) s += "; id = " + accessibilityIdentifier_;
  return s + ">";
}

}  // namespace uikit
