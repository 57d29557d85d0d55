/*
 * Checks text, crypto, colour and JSON helpers against exact expected results, and drives the
 * alert and the loader on a connected scene. The JSON escaping is compared with a slower
 * reference, plainJsonString, over many combined texts. Tests that involve the screen must first
 * call connectScene() and give the window a root controller. After showing, pressing or hiding
 * they pump, because the effect is not there yet when the call returns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "Facility/Support/AppColor.h"
#include "Facility/Support/CustomObject.h"
#include "Facility/Network/ExchangeLog.h"
#include "Facility/Support/JSONString.h"
#include "Facility/Support/MultiCastDelegate.h"
#include "Facility/Support/StringHelpers.h"
#include "Facility/Support/Time.h"
#include "Facility/Widgets/AAction.h"
#include "Facility/Widgets/AlertPresenter.h"
#include "Facility/Widgets/AppLoader.h"
#include "Platform/CommonCrypto/AES.h"
#include "Platform/CommonCrypto/Base64.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Utf8.h"
#include "Platform/UIKit/NavigationController.h"
#include "Platform/UIKit/TabBarController.h"
#include "tests/support/CoreFixture.h"
#include "tests/support/IllFormedUtf8.h"

using platform::Value;

namespace {

class HelpersTest : public CoreFixture {};

// Builds what decryptedInvitationCode takes apart. The key is the first 32 characters of the hex
// text of the IV's SHA-256, used as characters and not decoded, which gives the 32 bytes of an
// AES-256 key. Both sides must derive it alike.
std::string encryptInvitation(const std::string& plain) {
  std::string iv = StringHelpers::kInvitationIV;
  std::string key = StringHelpers::hexString(StringHelpers::sha256Digest(
                                                 std::span<const std::uint8_t>(
                                                     reinterpret_cast<const std::uint8_t*>(iv.data()), iv.size())))
                        .substr(0, 32);
  auto cipher = platform::AES::encryptCBC(platform::Bytes(key.begin(), key.end()), platform::Bytes(iv.begin(), iv.end()),
                                          platform::Bytes(plain.begin(), plain.end()), platform::AES::Padding::kPKCS7);
  return platform::Base64::encode(cipher.value());
}

TEST_F(HelpersTest, DigestsAndHex) {
  // An array and not a literal, since "abc" would bring a closing NUL as a fourth byte and change
  // both the hex text and the digest.
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(StringHelpers::hexString(abc), "616263");
  EXPECT_EQ(StringHelpers::hexString({}), "");
  EXPECT_EQ(StringHelpers::hexString(StringHelpers::sha256Digest(abc)),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(HelpersTest, InvitationCodesDecryptOrGiveEmptyText) {
  EXPECT_EQ(StringHelpers::decryptedInvitationCode(encryptInvitation("https://fm.example|T1|42")),
            "https://fm.example|T1|42");
  EXPECT_EQ(StringHelpers::decryptedInvitationCode("not base64!"), "");
  // This decodes as Base64 and is one whole block, so it gets past the first two hurdles; the
  // empty result has to come from the decryption or from what it yields.
  EXPECT_EQ(StringHelpers::decryptedInvitationCode(platform::Base64::encode(std::string(16, 'x'))), "");
  // Short key or IV texts are refused, not read past.
  CustomObject o;
  // One full block is a valid length, so in each call only the short key or the short IV can be
  // the reason for the refusal.
  platform::Bytes block(16, 0);
  EXPECT_FALSE(o.decrypt(block, "short", "3917264058172639"));
  EXPECT_FALSE(o.decrypt(block, std::string(32, 'k'), "short"));
}

TEST_F(HelpersTest, PhoneCharactersAndTimeWords) {
  // Only the characters are judged, not the shape of a number: empty text passes, and so does a
  // plus sign in the middle.
  for (const char* ok : {"", "+911234567890", "12+34"}) EXPECT_TRUE(StringHelpers::isValidPhoneCharacters(ok)) << ok;
  for (const char* bad : {"12 34", "12-34", "12a"}) EXPECT_FALSE(StringHelpers::isValidPhoneCharacters(bad)) << bad;
  EXPECT_EQ(TimeWords::fromRawValue("Just now"), Time::JustNow);
  // The match is exact, including upper and lower case.
  EXPECT_FALSE(TimeWords::fromRawValue("just now"));
  EXPECT_EQ(TimeWords::rawValue(Time::DaysAgo), "days ago");
}

TEST_F(HelpersTest, EmailMustMatchAsAWhole) {
  for (const char* ok : {"a@b.co", "A.B_c%d+e-f@x-y.example.io", "9@9.ab"}) {
    EXPECT_TRUE(StringHelpers::isValidEmail(ok)) << ok;
  }
  // A match inside the text is not enough: the whole of it must match.
  for (const char* bad : {"", "a@b.c", "a@bco", "@b.co", "a b@c.de", " a@b.co", "a@b.co ", "a@b.co\nx",
                          "a@b.c0", "a@@b.co", "\xc3\xa9@b.co"}) {
    EXPECT_FALSE(StringHelpers::isValidEmail(bad)) << bad;
  }
  EXPECT_FALSE(StringHelpers::isValidEmail(std::string_view("a@b.co\0x", 8))) << "an embedded NUL";
}

TEST_F(HelpersTest, ColoursAndAliases) {
  EXPECT_EQ(AppColor::darkBlue(), uikit::Color::rgb255(0, 73, 118));
  // Comparing addresses shows that the two names give one and the same colour object, not just
  // equal values.
  EXPECT_EQ(&AppColor::gray(), &AppColor::gray112());
  EXPECT_EQ(&AppColor::paleBlue(), &AppColor::lightBlue());
  EXPECT_EQ(AppColor::lightGray(), uikit::Color(0.8, 0.8, 0.8, 1));
  EXPECT_EQ(AppColor::clear().alpha(), 0);
}

TEST_F(HelpersTest, JsonTextEscapesSlashesAndRefusesNonJson) {
  // Keys come out sorted, "n" before "u", whatever order they were given in.
  EXPECT_EQ(jsonString(false, Value(Value::Dictionary{{"u", Value("a/b")}, {"n", Value(1)}})), R"({"n":1,"u":"a\/b"})");
  EXPECT_EQ(jsonString(true, Value(Value::Array{Value("x")})), "[\n  \"x\"\n]");
  // Raw bytes have no JSON form. The refusal gives "{}" even when the outermost value is an array,
  // as does text with the byte 0xFF, which never occurs in UTF-8.
  EXPECT_EQ(jsonString(false, Value(Value::Array{Value::bytes("x")})), "{}");
  EXPECT_EQ(jsonString(false, Value(Value::Array{Value(std::string("\xff"))})), "{}");
}

// jsonString refuses text that is not UTF-8 as the form fields expect ("{}"
// and its own line); it must never throw, whichever byte is bad.
TEST_F(HelpersTest, JsonTextRefusesEachIllFormedText) {
  for (const auto& c : testsupport::Utf8RepairCases()) {
    // A text that repairing leaves unchanged was well formed, so one table supplies both the
    // accepted and the refused cases.
    const bool wellFormed = c.raw == c.repaired;
    platform::LogCapture log;
    // The text sits in an array inside a dictionary, so the check has to go down into nested
    // values. One bad text turns the whole result into "{}", including the good "a/b".
    Value list(Value::Dictionary{{"k", Value(Value::Array{Value(c.raw), Value("a/b")})}});
    EXPECT_EQ(jsonString(false, list), wellFormed ? "{\"k\":[\"" + c.raw + "\",\"a\\/b\"]}" : "{}") << c.name;
    EXPECT_EQ(log.contains("Can't create string with data."), !wellFormed) << c.name;
    // Dictionary keys are held to the same rule as values.
    EXPECT_EQ(jsonString(false, Value(Value::Dictionary{{c.raw, Value(1)}})), wellFormed ? "{\"" + c.raw + "\":1}" : "{}")
        << c.name << " as a key";
  }
}

// The escaping as it was first written: one append per character.
std::string plainJsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Made unsigned because bytes from 0x80 up would be negative where char is signed.
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default: {
        char32_t control = 0;
        const std::size_t length =
            platform::Utf8::mayStartControl(c) ? platform::Utf8::controlAt(text, i, &control) : 0;
        if (length > 0) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(control));
          out += buf;
          // The loop adds the last step itself: for the three bytes E2 80 AE, i moves on by 2 here
          // and by 1 there.
          i += length - 1;
        } else {
          // Other bytes are copied as they are, including those that are not valid UTF-8.
          out.push_back(static_cast<char>(c));
        }
      }
    }
  }
  return out + "\"";
}

// Plain runs appended whole: the same text as the character-by-character
// escaping, wherever escapes, controls and their look-alikes fall in a run,
// at its ends or cut short by the end of the text.
TEST_F(HelpersTest, JsonEscapingInRunsMatchesThePlainOne) {
  const std::string pieces[] = {
      "",
      "plain words",
      "QmFzZTY0K/8=",
      "\"",
      "\\",
      "/",
      "\n\r\t\b\f",
      std::string(1, '\0'),
      "\x01\x1f\x7f",
      "\xC2\x85\xC2\x9B[2J",   // C1 controls
      "\xC2\xA3\xC3\xA9",     // two-byte letters, one of them starting as a C1 control does
      "\xE2\x82\xAC",         // a three-byte sign that starts as a bidirectional mark does
      "\xE2\x80\xAE\xE2\x81\xA6\xD8\x9C",  // bidirectional marks
      "\xD8\xB3",             // a letter that starts as the Arabic mark does
      "\xF0\x9F\x98\x80",
      "\xC2",                 // cut short at the end
      "\xE2\x80",
      "\xFF\xFE",             // not UTF-8: the log writer escapes whatever it is given
  };
  std::vector<std::string> texts;
  // Each pair is tried bare, so that a piece touches the start, the end and its neighbour, and
  // again with plain letters around both pieces, so that each lies inside a run.
  for (const auto& a : pieces) {
    for (const auto& b : pieces) {
      texts.push_back(a + b);
      texts.push_back("x" + a + "yz" + b + "w");
    }
  }
  // Three bytes 0xFB encode as "+/v7", so this is 400000 characters with a slash to escape in
  // every group of four.
  texts.push_back(platform::Base64::encode(std::string(300000, '\xfb')));
  // Slashes in a row leave empty runs between the escapes, and the tail must still be appended
  // after the last one.
  texts.push_back(std::string(5000, '/') + "tail");
  for (const auto& text : texts) {
    // Starting with text already in place shows that the function appends and does not overwrite.
    std::string out = "before ";
    appendJsonString(text, out);
    EXPECT_EQ(out, "before " + plainJsonString(text)) << testing::PrintToString(text);
  }
}

TEST_F(HelpersTest, ShortenedValuesKeepWholeCharacters) {
  // The two-byte letter fills bytes 64 and 65, so a cut after 64 bytes would split it; the result
  // ends after 63 instead. The size shown is that of the full text: 63 + 2 + 600 = 665 bytes.
  std::string text = std::string(63, 'a') + "\xC3\xA9" + std::string(600, 'b');
  std::string s = ExchangeLog::shorten(text);
  EXPECT_EQ(s, std::string(63, 'a') + "\xE2\x80\xA6(665 bytes)");
  EXPECT_EQ(ExchangeLog::shorten("short"), "short");
}

TEST_F(HelpersTest, TopViewControllerFollowsContainersAndPresentations) {
  EXPECT_FALSE(LocalStorage::topViewController(nullptr));
  // No scene is connected yet, so there is no delegate to find.
  EXPECT_FALSE(LocalStorage::currentSceneDelegate());
  auto delegate = connectScene();
  auto window = delegate->window();
  auto screen = std::make_shared<uikit::ViewController>();
  auto nav = uikit::NavigationController::withRoot(screen);
  window->setRootViewController(nav);
  EXPECT_EQ(LocalStorage::topViewController(nav), screen);
  auto modal = std::make_shared<uikit::ViewController>();
  ASSERT_TRUE(screen->present(modal, false));
  // The search starts at the navigation controller, goes to the screen it shows and on to what
  // that screen presents.
  EXPECT_EQ(LocalStorage::topViewController(nav), modal);
  auto tabs = std::make_shared<uikit::TabBarController>();
  // Without tabs there is nothing to follow, so the container itself is the answer.
  EXPECT_EQ(LocalStorage::topViewController(tabs), tabs);
}

TEST_F(HelpersTest, MultiCastDelegateAsksItsDelegatesInOrder) {
  struct Responder : SelectorResponder {
    std::string sel;
    explicit Responder(std::string s) : sel(std::move(s)) {}
    bool respondsToSelector(const std::string& s) const override { return s == sel; }
  };
  MultiCastDelegate m;
  // Its own methods count without a delegate; other selectors are answered only once a delegate in
  // the list responds to them.
  EXPECT_TRUE(m.respondsToSelector("respondsToSelector:"));
  EXPECT_FALSE(m.respondsToSelector("didTap:"));
  m._delegates.push_back(std::make_shared<Responder>("didTap:"));
  EXPECT_TRUE(m.respondsToSelector("didTap:"));
}

class WidgetsTest : public CoreFixture {};

TEST_F(WidgetsTest, AlertShowsOneButtonPerKindAndReportsTheTap) {
  auto delegate = connectScene();
  auto screen = std::make_shared<uikit::ViewController>();
  delegate->window()->setRootViewController(screen);
  std::vector<AAction> tapped;
  AlertPresenter::showAlert(*screen, std::nullopt, std::nullopt, uikit::AlertControllerStyle::kAlert,
                            {AAction::No, AAction::Yes}, [&](const AAction& a) { tapped.push_back(a); });
  // The condition never becomes true, so this pumps for the whole 0.4 and gives the alert time to
  // appear.
  pumpUntil([&] { return false; }, 0.4);
  auto alert = std::dynamic_pointer_cast<uikit::AlertController>(screen->presentedViewController());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->displayedActionTitles(), (std::vector<std::string>{"No", "Yes"}));
  EXPECT_TRUE(alert->pressActionWithTitle("Yes"));
  // The handler has not necessarily run when the press returns, so the tap is waited for.
  pumpUntil([&] { return !tapped.empty(); }, 2);
  ASSERT_EQ(tapped.size(), 1u);
  EXPECT_TRUE(tapped[0] == AAction::Yes);

  // A screen presents one controller at a time: the first alert has to be gone before the next can
  // be shown.
  pumpUntil([&] { return !screen->presentedViewController(); }, 2);
  AlertPresenter::showAlert(*screen, "Alert", "m", uikit::AlertControllerStyle::kAlert, {},
                            [&](const AAction& a) { tapped.push_back(a); });
  pumpUntil([&] { return false; }, 0.4);
  alert = std::dynamic_pointer_cast<uikit::AlertController>(screen->presentedViewController());
  ASSERT_TRUE(alert);
  // An empty list of actions still gives one button, as the alert could not be closed without it.
  EXPECT_EQ(alert->displayedActionTitles(), std::vector<std::string>{"Okay"});
  EXPECT_TRUE(alert->pressActionWithTitle("Okay"));
  pumpUntil([&] { return tapped.size() == 2; }, 2);
  ASSERT_EQ(tapped.size(), 2u);
  EXPECT_TRUE(tapped[1] == AAction::Okay);
  // Equality goes by kind and not by title alone: a custom action that reads "Okay" is not the
  // built-in one.
  EXPECT_FALSE(AAction::Custom("Okay") == AAction::Okay);
  EXPECT_EQ(AAction::Cancel.style(), uikit::AlertActionStyle::kCancel);
  EXPECT_EQ(AAction::Delete.style(), uikit::AlertActionStyle::kDefault);
}

TEST_F(WidgetsTest, LoaderShowsOnTheTopScreenAndHideRemovesEverything) {
  auto delegate = connectScene();
  auto screen = std::make_shared<uikit::ViewController>();
  delegate->window()->setRootViewController(screen);
  auto& loader = AppLoader::shared();
  // With no host given, the loader finds the top screen itself, here the root of the window.
  loader.showWithMessage(nullptr, "Please wait...");
  pump();
  EXPECT_EQ(loader.hostViewController, screen);
  EXPECT_TRUE(loader.isAnimating);
  EXPECT_EQ(loader.backgroundView->superview(), screen->view());
  EXPECT_EQ(loader.messageLabel->superview(), loader.boxView);
  loader.hide();
  pump();
  EXPECT_FALSE(loader.isAnimating);
  // Hiding takes the views out of their parents but keeps them and the last message, ready to be
  // shown again.
  EXPECT_FALSE(loader.backgroundView->superview());
  EXPECT_FALSE(loader.spinner->superview());
  EXPECT_EQ(loader.messageLabel->text(), "Please wait...");

  // A second hide finds nothing on screen and must simply do nothing.
  loader.hide();
  pump();
}

}  // namespace
