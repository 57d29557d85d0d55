/*
 * Checks the small helpers around the widgets: colour and digit parsing, font scaling, GIF
 * decoding, blurring, view styling, tap closures and collapsing constraints. The pure functions
 * are tested with tables of inputs and results. The GIF completion tests need more: a temporary
 * folder acts as the main bundle, and a completion stored by one lookup is shared by later decodes
 * until it is cleared. The view tests build small view trees, fire the controls by hand and
 * compare the state before and after.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "Facility/Support/AppColor.h"
#include "Facility/BLE+MainMethods/isNumeric.h"
#include "Facility/Widgets/AppFont.h"
#include "Facility/Widgets/CollapsingConstraints.h"
#include "Facility/Widgets/GifImage.h"
#include "Facility/Widgets/HexColor.h"
#include "Facility/Widgets/ImageEffects.h"
#include "Facility/Widgets/TapActions.h"
#include "Facility/Widgets/ViewStyle.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/UIKit/ControlState.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/SegmentedControl.h"
#include "tests/Facility/Widgets/WidgetsFixture.h"
#include "tests/support/GifWriter.h"

namespace widgets_test {
namespace {

// The text is read as a hex number after blanks and one optional "#", and its low 24 bits become
// the colour. "FFF" is therefore 0x000FFF, which is red 0, green 15, blue 255, and not the white
// of CSS shorthand. "FF12345678" keeps 0x345678. Reading stops at the first character that is not
// a hex digit, so "#00FF00zz" is still green, while "#GG0000" has no digits and gives black.
TEST(HexColorTest, ParsesLikeTheScanner) {
  struct Case {
    const char* text;
    uikit::Color expected;
  };
  for (const Case& c : std::vector<Case>{
           {"#FF0000", uikit::Color(1, 0, 0, 1)},
           {"  ff0000\n", uikit::Color(1, 0, 0, 1)},
           {"FF0000", uikit::Color(1, 0, 0, 1)},
           {"#GG0000", uikit::Color(0, 0, 0, 1)},
           {"FFF", uikit::Color(0, 15 / 255.0, 1, 1)},
           {"#00FF00zz", uikit::Color(0, 1, 0, 1)},
           {"##FF0000", uikit::Color(0, 0, 0, 1)},
           {"", uikit::Color(0, 0, 0, 1)},
           {"FF12345678", uikit::Color(0x34 / 255.0, 0x56 / 255.0, 0x78 / 255.0, 1)},
           {"FFFFFFFFFFFFFFFFFFFFFF0000FF", uikit::Color(0, 0, 1, 1)},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(HexColor::colorWithHexString(c.text), c.expected);
  }
  // A pattern colour has no red, green and blue parts to return, so callers have to handle an
  // empty result.
  EXPECT_FALSE(HexColor::rgba(uikit::Color::pattern("tile")).has_value());
  EXPECT_TRUE(HexColor::rgba(uikit::Color(1, 0, 0, 1)).has_value());
}

// A 14-point font stays at 14 on the two smaller phones and becomes 16 on the larger phone and the
// tablet. The family changes as well: the medium system font maps to Gotham-Medium and the regular
// one to Gotham-Book.
TEST(AppFontTest, ScalingFollowsThePhoneInUse) {
  auto medium = uikit::Font::systemFont(14, uikit::FontWeight::kMedium);
  // The test stops here if the weight cannot be read from the name, because setTitleFont below
  // receives just this name and a size.
  ASSERT_NE(medium.fontName().find("Medium"), std::string::npos) << medium.fontName();
  auto regular = uikit::Font::systemFont(14);
  struct Case {
    uikit::DeviceProfile device;
    double size;
  };
  for (const Case& c : std::vector<Case>{{uikit::DeviceProfile::phone320x568(), 14},
                                          {uikit::DeviceProfile::phone375x667(), 14},
                                          {uikit::DeviceProfile::phone390x844(), 16},
                                          {uikit::DeviceProfile::tablet768x1024(), 16}}) {
    SCOPED_TRACE(c.device.name);
    // Made anew in each pass, so that the fonts and the segmented control below are created under
    // the row's device.
    ScopedDeviceProfile phone(c.device);
    auto m = AppFont::appScaledFont(medium);
    EXPECT_EQ(m.fontName(), "Gotham-Medium");
    EXPECT_EQ(m.pointSize(), c.size);
    auto r = AppFont::appScaledFont(regular);
    EXPECT_EQ(r.fontName(), "Gotham-Book");
    EXPECT_EQ(r.pointSize(), c.size);

    auto segments = uikit::View::make<uikit::SegmentedControl>();
    // The size passed is the unscaled 14; the helper does the scaling, so a caller that scaled
    // first would scale twice.
    AppFont::setTitleFont(*segments, medium.fontName(), 14);
    const uikit::TextAttributes* attributes = segments->titleTextAttributes(uikit::kControlStateNormal);
    // Checks the pointer and the optional font together, since both are dereferenced below.
    ASSERT_TRUE(attributes && attributes->font);
    EXPECT_EQ(attributes->font->fontName(), "Gotham-Medium");
    EXPECT_EQ(attributes->font->pointSize(), c.size);
  }
}

// The empty string counts as numeric, so a caller that needs a number has to test for emptiness
// itself. Signs, blanks and decimal points are refused, and so are digits of other scripts, whose
// UTF-8 bytes lie outside '0' to '9'.
TEST(IsNumericTest, OnlyAsciiDigits) {
  struct Case {
    const char* text;
    bool numeric;
  };
  for (const Case& c : std::vector<Case>{
           {"", true},
           {"0123456789", true},
           {"007", true},
           {"12a", false},
           {"1 2", false},
           {"-1", false},
           {"1.5", false},
           {"\xD9\xA1\xD9\xA2", false},  // Arabic-Indic one, two
           {"\xEF\xBC\x91", false},       // full-width one
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isNumeric(c.text), c.numeric);
  }
}

// A frame's delay comes from the first value, or from the second when the first is zero, and is
// raised to at least 0.1 s. A frame without properties gets 0.1 s too.
TEST(GifImageTest, DelaysBecomeRepeatedFramesAtHalfTime) {
  EXPECT_DOUBLE_EQ(GifImage::delayForFrame(std::nullopt), 0.1);
  EXPECT_DOUBLE_EQ(GifImage::delayForFrame(platform::GifFrameProperties{0.05, 0.05}), 0.1) << "raised to 0.1 s";
  EXPECT_DOUBLE_EQ(GifImage::delayForFrame(platform::GifFrameProperties{0, 0.3}), 0.3) << "zero takes the clamped";
  EXPECT_DOUBLE_EQ(GifImage::delayForFrame(platform::GifFrameProperties{0.2, 0.2}), 0.2);

  // The common step of 0.1 and 0.2 is 0.1, so frame 0 is listed once and frame 1 twice. The whole
  // plays in half the file's time: 0.3 / 2 = 0.15.
  auto t = GifImage::timeline({0.1, 0.2});
  EXPECT_EQ(t.frames, (std::vector<std::size_t>{0, 1, 1}));
  EXPECT_DOUBLE_EQ(t.duration, 0.15);
  auto none = GifImage::timeline({});
  EXPECT_TRUE(none.frames.empty());
  EXPECT_DOUBLE_EQ(none.duration, 0);
}

// The frame list as first written: each frame once per common step.
std::vector<std::size_t> plainTimelineFrames(const std::vector<double>& delays) {
  // One unit is 2 ms of file time, which is 1 ms at the halved playing time: 0.1 s gives 50 units
  // and 0.2 s gives 100.
  std::vector<long> units;
  long g = 0;
  // Stores the unit count and folds it into the divisor in one expression. Starting from 0 works
  // because gcd(0, x) is x. At least one delay must reach 0.002 s, or g stays 0 and the division
  // below has no meaning; an empty list skips both loops.
  for (double d : delays) g = std::gcd(g, units.emplace_back(static_cast<long>(d * 500)));
  std::vector<std::size_t> frames;
  for (std::size_t i = 0; i < units.size(); ++i) frames.insert(frames.end(), static_cast<std::size_t>(units[i] / g), i);
  return frames;
}

// Delays far apart listed a frame per common step: a 655.35 s frame beside
// a 0.11 s one made 65,546 entries, 500 such pairs 33 million (524 MB of
// references). GIFs of ordinary delays keep their list to the entry.
TEST(GifImageTest, ATimelineListsABoundedNumberOfStepsKeepingOrdinaryOnesWhole) {
  // For 655.35 and 0.1 the units are 327675 and 50 with a common divisor of 25, which gives 13107
  // + 2 = 13,109 entries.
  const std::vector<std::vector<double>> ordinary = {
      {0.1}, {0.1, 0.2, 0.3}, {0.29, 0.1, 0.07, 0.5}, std::vector<double>(300, 0.1),
      {655.35, 0.1},  // 13,109 entries, within the bound
  };
  for (const auto& delays : ordinary) {
    EXPECT_EQ(GifImage::timeline(delays).frames, plainTimelineFrames(delays)) << delays.size() << " frames";
  }
  // A minute of 10 ms-apart delays at the finest step is listed whole.
  std::vector<double> minute;
  // The units are 50 and 55 with a common divisor of 5, so a pair takes 10 + 11 entries and the
  // 250 pairs take 5,250.
  for (int i = 0; i < 500; ++i) minute.push_back(i % 2 == 0 ? 0.1 : 0.11);
  EXPECT_EQ(GifImage::timeline(minute).frames, plainTimelineFrames(minute));

  std::vector<double> farApart;
  for (int i = 0; i < 1000; ++i) farApart.push_back(i % 2 == 0 ? 655.35 : 0.11);
  const auto t = GifImage::timeline(farApart);
  // The bound allows one entry for each frame, so that none has to be dropped, plus kMaxRepeats
  // shared among them.
  EXPECT_LE(t.frames.size(), farApart.size() + static_cast<std::size_t>(GifImage::kMaxRepeats));
  // Half of 655.35 is 327.675 and half of 0.11 is 0.055. The shortened list must not change the
  // total, so the duration has to come from the delays and not from the number of entries.
  EXPECT_NEAR(t.duration, 500 * (327.675 + 0.055), 1e-6) << "the duration is the delays'";
  // Every frame is listed, in order, the long ones for nearly all the time.
  std::vector<std::size_t> count(farApart.size(), 0);
  for (std::size_t i = 1; i < t.frames.size(); ++i) EXPECT_LE(t.frames[i - 1], t.frames[i]);
  for (std::size_t f : t.frames) ++count[f];
  // A short frame keeps a single entry, the least that still shows it.
  EXPECT_EQ(count[1], 1u);
  EXPECT_GT(count[0], 100u * count[1]);
  // Equal delays get equal shares wherever they stand: 998 is the last of the long frames, which
  // have the even indices.
  EXPECT_EQ(count[0], count[998]);
}

TEST(GifImageTest, DecodesFileFramesAndDuration) {
  // Two frames of 0.05 s and 0.2 s: 0.05 is raised to 0.1, so [f0, f1, f1].
  auto image = GifImage::gifImage(gif_test::makeGif(2, 2, {{1, 5}, {2, 20}}));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->images().size(), 3u);
  EXPECT_DOUBLE_EQ(image->duration(), 0.15);
  // The repeated entries are the same image object, so a repeat costs a reference and not another
  // copy of the pixels.
  EXPECT_EQ(image->images()[1], image->images()[2]);
  std::uint8_t px[4];
  ASSERT_TRUE(image->images()[0]->pixelAt(0, 0, px));
  EXPECT_EQ(px[0], 255);

  // Frames without a delay fall back to 0.1 s each. Equal delays need one entry apiece, hence two
  // images.
  auto plain = GifImage::gifImage(gif_test::makeGif(2, 2, {{1, std::nullopt}, {2, std::nullopt}}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->images().size(), 2u);
  EXPECT_DOUBLE_EQ(plain->duration(), 0.1) << "0.1 s of file time each, played at half time";

  // Bytes that are no GIF and a file that does not exist both give null, with no exception for the
  // caller to catch.
  EXPECT_FALSE(GifImage::gifImage({1, 2, 3}));
  EXPECT_FALSE(GifImage::gifImageFromURL("file:///nonexistent/x.gif"));
  // A damaged GIF is refused with a line that says why (it said nothing).
  platform::LogCapture capture;
  auto cut = gif_test::makeGif(2, 2, {{1, 5}, {2, 20}});
  // One byte missing at the end is enough to refuse the whole image, although the data of both
  // frames is still there.
  cut.pop_back();
  EXPECT_FALSE(GifImage::gifImage(cut));
  EXPECT_EQ(capture.count("GIF image not decoded: animated image is truncated or malformed"), 1u);
}

// The completion stored by the named lookup runs once per decode, when the
// animation's duration has passed; every later decode runs it too.
class GifCompletionTest : public WidgetsFixture {
 protected:
  // Writes a GIF into a new temporary folder and makes that folder the main bundle, so a lookup by
  // the name "spinner" finds it.
  void SetUp() override {
    WidgetsFixture::SetUp();
    // An array and not a pointer to the literal, because mkdtemp writes the final name over the X
    // characters.
    char pattern[] = "/tmp/gifbundle-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir = pattern;
    data = gif_test::makeGif(2, 2, {{1, 5}, {2, 20}});  // plays for 0.15 s
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any test reads it.
    std::ofstream(dir + "/spinner.gif", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    platform::Bundle::setMainBundlePath(dir);
  }
  // The order matters. A lookup of an absent name keeps the stored completion, so it has to be
  // cleared while the bundle path is still set and spinner.gif still exists. Clearing it here also
  // covers a test that stopped early on a failed assertion and left a closure that refers to its
  // destroyed locals.
  void TearDown() override {
    GifImage::gifImageNamed("spinner", nullptr);  // leaves no completion behind
    platform::Bundle::setMainBundlePath(std::nullopt);
    std::filesystem::remove_all(dir);
    WidgetsFixture::TearDown();
  }
  std::string dir;
  std::vector<std::uint8_t> data;
};

TEST_F(GifCompletionTest, NamedLookupStoresTheCompletionForEveryLaterDecode) {
  std::vector<std::string> calls;
  auto image = GifImage::gifImageNamed("spinner", [&] { calls.push_back("first"); });
  ASSERT_TRUE(image);
  EXPECT_DOUBLE_EQ(image->duration(), 0.15);
  // The duration is 0.15 s: at 0.14 s the completion has not run, and 0.02 s later, at 0.16 s, it
  // has.
  runFor(0.14);
  EXPECT_TRUE(calls.empty());
  runFor(0.02);
  EXPECT_EQ(calls, std::vector<std::string>{"first"});

  // A name that is not in the bundle keeps the stored completion.
  EXPECT_FALSE(GifImage::gifImageNamed("absent", [&] { calls.push_back("never"); }));
  ASSERT_TRUE(GifImage::gifImage(data));
  ASSERT_TRUE(GifImage::gifImageFromURL("file://" + dir + "/spinner.gif"));
  // Both decodes above started a wait of 0.15 s, so this one run adds two calls to the first and
  // makes three.
  runFor(0.2);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "first", "first"}));

  // No completion clears it.
  ASSERT_TRUE(GifImage::gifImageNamed("spinner", nullptr));
  ASSERT_TRUE(GifImage::gifImage(data));
  runFor(0.2);
  EXPECT_EQ(calls.size(), 3u);
}

// White comes out at about half brightness, 255 becoming 128 with 1 allowed for rounding. A null
// image gives null.
TEST(ImageEffectsTest, BlurredCopyIsDarkerAndSameSize) {
  auto image = uikit::Image::filled({4, 3}, uikit::Color(1, 1, 1, 1));
  auto out = ImageEffects::blurred(image, 5);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->pixelWidth(), image->pixelWidth());
  std::uint8_t px[4];
  ASSERT_TRUE(out->pixelAt(0, 0, px));
  EXPECT_NEAR(px[0], 128, 1);
  EXPECT_FALSE(ImageEffects::blurred(nullptr, 5));
}

class ViewExtensionsTest : public WidgetsFixture {};

TEST_F(ViewExtensionsTest, CornerBorderShadowAndDashedBorder) {
  auto v = uikit::View::make(uikit::Rect(0, 0, 100, 40));
  // Setting a radius also turns on masksToBounds, so the view's content is clipped to the rounded
  // corners.
  ViewStyle::setCornerRadius(*v, 7);
  EXPECT_EQ(ViewStyle::cornerRadius(*v), 7);
  EXPECT_TRUE(v->layer().masksToBounds);
  ViewStyle::setBorderColor(*v, AppColor::green());
  ViewStyle::setBorderWidth(*v, 1.5);
  EXPECT_EQ(ViewStyle::borderColor(*v), AppColor::green());
  // An absent colour removes the border colour, and the getter then reports none.
  ViewStyle::setBorderColor(*v, std::nullopt);
  EXPECT_FALSE(ViewStyle::borderColor(*v));
  ViewStyle::setShadow(*v, uikit::Color::black(), 1.0, 2.0, 0.4f, 3.0);
  EXPECT_EQ(v->layer().shadowOffset, (uikit::Size{1, 2}));
  EXPECT_FLOAT_EQ(static_cast<float>(v->layer().shadowOpacity), 0.4f);

  auto dash = ViewStyle::addDashedBorder(*v, 2);
  // The helper does not look for an earlier border, so code that calls it on each layout would
  // pile up layers.
  ViewStyle::addDashedBorder(*v, 2);
  EXPECT_EQ(v->layer().sublayers().size(), 2u) << "each call adds a layer";
  EXPECT_EQ(dash->strokeColor, AppColor::gray());
  EXPECT_FALSE(dash->fillColor);
  EXPECT_EQ(dash->lineDashPattern, (std::vector<double>{6, 3}));
  EXPECT_EQ(dash->lineJoin, uikit::LineJoin::kRound);
  // The border layer is centred on the view: half of 100 by 40 is (50, 20).
  EXPECT_EQ(dash->position(), (uikit::Point{50, 20}));
  EXPECT_EQ(dash->path, v->bounds());

  auto a = uikit::View::make();
  auto b = uikit::View::make();
  a->setTag(-5);
  v->addSubview(a);
  v->addSubview(b);
  // Removes the subviews that carry the given tag and leaves the others. Here b keeps its default
  // tag and stays.
  ViewStyle::removeSubviews(*v, -5);
  EXPECT_EQ(v->subviews(), std::vector<uikit::ViewPtr>{b});
}

// The closure belongs to the view and not to the recognizer. Each call adds a recognizer, but both
// run whatever closure was set last, which is why firing the first one also records "new".
TEST_F(ViewExtensionsTest, ANewTapClosureReplacesTheOldForEveryRecognizer) {
  auto v = uikit::View::make(uikit::Rect(0, 0, 10, 10));
  v->setUserInteractionEnabled(false);
  std::vector<std::string> calls;
  auto first = TapActions::addTapGesture(v, [&] { calls.push_back("old"); });
  EXPECT_TRUE(v->isUserInteractionEnabled());
  auto second = TapActions::addTapGesture(v, [&] { calls.push_back("new"); });
  EXPECT_EQ(v->gestureRecognizers().size(), 2u);
  first->fire();
  second->fire();
  EXPECT_EQ(calls, (std::vector<std::string>{"new", "new"}));
  // A null closure clears the shared action, so a recognizer handed out earlier can still fire
  // without effect.
  TapActions::addTapGesture(v, nullptr);
  first->fire();
  EXPECT_EQ(calls.size(), 2u) << "a cleared action does nothing";
}

TEST_F(ViewExtensionsTest, ButtonBarItemAndSegmentActionsGetTheSender) {
  auto button = uikit::View::make<uikit::Button>();
  int taps = 0;
  // The amounts tell the outcomes apart: 1 for the replaced closure, 10 for the current one and
  // 100 for a wrong sender. A total of 10 means the second closure ran once with the right button.
  TapActions::addAction(button, [&](uikit::Button& b) { taps += (&b == button.get()) ? 1 : 100; });
  TapActions::addAction(button, [&](uikit::Button& b) { taps += (&b == button.get()) ? 10 : 100; });
  button->sendActionsForControlEvents(uikit::kControlEventTouchUpInside);
  EXPECT_EQ(taps, 10);

  auto item = std::make_shared<uikit::BarButtonItem>();
  int pressed = 0;
  TapActions::setAction(item, [&](uikit::BarButtonItem& i) { pressed += (&i == item.get()) ? 1 : 100; });
  item->press();
  EXPECT_EQ(pressed, 1);

  auto segments = uikit::View::make<uikit::SegmentedControl>(std::vector<std::string>{"Open", "Closed"});
  std::vector<std::string> changes;
  TapActions::setAction(segments, [&](uikit::SegmentedControl& c) { changes.push_back("old"); (void)c; });
  TapActions::setAction(segments, [&](uikit::SegmentedControl& c) {
    // Reading the index inside the closure shows that the selection has already moved to 1 when
    // the action runs.
    changes.push_back(&c == segments.get() ? "new " + std::to_string(c.selectedSegmentIndex()) : "stranger");
  });
  ASSERT_TRUE(segments->userSelectSegment(1));
  EXPECT_EQ(changes, std::vector<std::string>{"new 1"}) << "the latest action, once, with the control";
}

// Handlers added directly on the control must outlive a replacement made through TapActions, so
// the helper may remove its own earlier closure but not clear the whole event.
TEST_F(ViewExtensionsTest, ReplacingAClosureActionKeepsOtherHandlersOfTheControl) {
  auto button = uikit::View::make<uikit::Button>();
  auto segments = uikit::View::make<uikit::SegmentedControl>(std::vector<std::string>{"Open", "Closed"});
  std::vector<std::string> calls;
  button->addAction([&](uikit::Control&) { calls.push_back("button other"); }, uikit::kControlEventTouchUpInside);
  segments->addAction([&](uikit::Control&) { calls.push_back("segment other"); }, uikit::kControlEventValueChanged);
  for (const char* name : {"first", "second"}) {
    // Copied into a string and captured by value, since the closures run after the loop has ended
    // and its variables are gone.
    std::string tag = name;
    TapActions::addAction(button, [&calls, tag](uikit::Button&) { calls.push_back("button " + tag); });
    TapActions::setAction(segments, [&calls, tag](uikit::SegmentedControl&) { calls.push_back("segment " + tag); });
  }
  button->sendActionsForControlEvents(uikit::kControlEventTouchUpInside);
  ASSERT_TRUE(segments->userSelectSegment(1));
  // The direct handlers come first because they were added first, and "first" is absent because
  // "second" replaced it.
  EXPECT_EQ(calls, (std::vector<std::string>{"button other", "button second", "segment other", "segment second"}));
}

// Constraints are matched by view and attribute whatever their relation, so the equal and the
// greater-than-or-equal top constraints both become 20 while the leading one keeps 3. The result
// is false when nothing matched: for an attribute without a constraint, with the flag false, or
// for a view outside any tree.
TEST_F(ViewExtensionsTest, SetConstraintConstantChangesEveryMatch) {
  auto super = uikit::View::make(uikit::Rect(0, 0, 300, 300));
  auto v = uikit::View::make();
  super->addSubview(v);
  auto top = v->topAnchor().constraintEqualToAnchor(super->topAnchor(), 5);
  auto top2 = v->topAnchor().constraintGreaterThanOrEqualToAnchor(super->topAnchor(), 1);
  auto lead = v->leadingAnchor().constraintEqualToAnchor(super->leadingAnchor(), 3);
  uikit::LayoutConstraint::activate({top, top2, lead});
  EXPECT_TRUE(CollapsingConstraints::setConstraintConstant(v, uikit::LayoutAttribute::kTop, true, 20));
  EXPECT_EQ(top->constant(), 20);
  EXPECT_EQ(top2->constant(), 20);
  EXPECT_EQ(lead->constant(), 3);
  EXPECT_FALSE(CollapsingConstraints::setConstraintConstant(v, uikit::LayoutAttribute::kBottom, true, 1));
  EXPECT_FALSE(CollapsingConstraints::setConstraintConstant(v, uikit::LayoutAttribute::kTop, false, 1));
  auto orphan = uikit::View::make();
  EXPECT_FALSE(CollapsingConstraints::setConstraintConstant(orphan, uikit::LayoutAttribute::kTop, true, 1));
}

// A view sized by a height constraint and one sized by its content: hiding
// collapses it, a second hide changes nothing, showing gives the height back.
TEST_F(ViewExtensionsTest, HidingTwiceChangesNothingAndShowingGivesTheHeightBack) {
  for (bool sizedByConstraint : {true, false}) {
    SCOPED_TRACE(sizedByConstraint ? "height constraint" : "content height");
    auto super = uikit::View::make(uikit::Rect(0, 0, 300, 300));
    auto v = uikit::View::make();
    // With this left on, the view's frame would add constraints of its own and compete with the
    // ones activated below.
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    super->addSubview(v);
    uikit::LayoutConstraint::activate({v->topAnchor().constraintEqualToAnchor(super->topAnchor()),
                                       v->leadingAnchor().constraintEqualToAnchor(super->leadingAnchor()),
                                       v->trailingAnchor().constraintEqualToAnchor(super->trailingAnchor())});
    auto label = uikit::View::make<uikit::Label>();
    label->setText("Hello");
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    v->addSubview(label);
    uikit::LayoutConstraint::activate({label->topAnchor().constraintEqualToAnchor(v->topAnchor()),
                                       label->leadingAnchor().constraintEqualToAnchor(v->leadingAnchor())});
    // Stays null in the content case, and the end of the loop uses that to decide whether there is
    // a constant to check.
    uikit::LayoutConstraintPtr height;
    if (sizedByConstraint) {
      height = v->heightAnchor().constraintEqualToConstant(40);
      height->setActive(true);
    } else {
      // With its bottom edge pinned as well, the label's own height holds the view open.
      label->bottomAnchor().constraintEqualToAnchor(v->bottomAnchor())->setActive(true);
    }
    super->layoutIfNeeded();
    const double shown = v->frame().height();
    // A view that had no height to begin with would pass the check for 0 after hiding and prove
    // nothing.
    ASSERT_GT(shown, 0);
    if (sizedByConstraint) {
      EXPECT_EQ(shown, 40);
    }

    CollapsingConstraints::setHiddenCollapsing(v, true, uikit::LayoutAttribute::kHeight);
    super->layoutIfNeeded();
    EXPECT_TRUE(v->isHidden());
    EXPECT_EQ(v->alpha(), 0);
    EXPECT_EQ(v->frame().height(), 0);
    EXPECT_EQ(CollapsingConstraints::storedSize(v), std::optional<double>(shown));
    // A copy, because auto drops a reference; the second hide cannot change it.
    const auto constraintsAfterFirst = v->constraints();

    // The height is 0 by now. Storing it again would replace the remembered size with 0, and
    // showing the view could no longer restore it.
    CollapsingConstraints::setHiddenCollapsing(v, true, uikit::LayoutAttribute::kHeight);
    EXPECT_EQ(v->constraints(), constraintsAfterFirst) << "the second hide changes nothing";
    EXPECT_EQ(CollapsingConstraints::storedSize(v), std::optional<double>(shown));

    CollapsingConstraints::setHiddenCollapsing(v, false, uikit::LayoutAttribute::kHeight);
    super->layoutIfNeeded();
    EXPECT_FALSE(v->isHidden());
    EXPECT_EQ(v->alpha(), 1);
    EXPECT_EQ(v->frame().height(), shown);
    if (height) {
      EXPECT_EQ(height->constant(), 40);
    }
    // The stored size is dropped once the view is shown, so a later hide measures the height
    // afresh.
    EXPECT_FALSE(CollapsingConstraints::storedSize(v));
  }
}

// The view has a frame height of 30 and no height constraint to set to 0. Collapsing instead takes
// the label's bottom constraint off the view and remembers the 30; showing puts that same
// constraint object back.
TEST_F(ViewExtensionsTest, CollapsingWithoutASizeConstraintKeepsEdgesAsideUntilShown) {
  auto super = uikit::View::make(uikit::Rect(0, 0, 300, 300));
  auto v = uikit::View::make(uikit::Rect(0, 0, 100, 30));
  super->addSubview(v);
  auto inner = uikit::View::make<uikit::Label>();
  inner->setText("Hello");
  inner->setTranslatesAutoresizingMaskIntoConstraints(false);
  v->addSubview(inner);
  auto bottom = inner->bottomAnchor().constraintEqualToAnchor(v->bottomAnchor(), 0);
  auto topc = inner->topAnchor().constraintEqualToAnchor(v->topAnchor(), 0);
  uikit::LayoutConstraint::activate({bottom, topc});
  CollapsingConstraints::setHiddenCollapsing(v, true, uikit::LayoutAttribute::kHeight);
  auto held = std::find(v->constraints().begin(), v->constraints().end(), bottom);
  EXPECT_EQ(held, v->constraints().end()) << "the bottom edge no longer holds the height open";
  EXPECT_EQ(CollapsingConstraints::storedSize(v), std::optional<double>(30));
  CollapsingConstraints::setHiddenCollapsing(v, false, uikit::LayoutAttribute::kHeight);
  EXPECT_NE(std::find(v->constraints().begin(), v->constraints().end(), bottom), v->constraints().end());
  EXPECT_FALSE(v->isHidden());
}

TEST_F(GifCompletionTest, FileURLPathsArePercentDecoded) {
  std::ofstream(dir + "/a b.gif", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  EXPECT_TRUE(GifImage::gifImageFromURL("file://" + dir + "/a%20b.gif"));
  EXPECT_TRUE(GifImage::gifImageFromURL(dir + "/a b.gif")) << "a plain path is read as it is";
  // One decoding turns %2520 into %20, and no file has the name "a%20b.gif". A second decoding
  // would reach "a b.gif" and wrongly succeed.
  EXPECT_FALSE(GifImage::gifImageFromURL("file://" + dir + "/a%2520b.gif")) << "decoded once only";
}

}  // namespace
}  // namespace widgets_test
