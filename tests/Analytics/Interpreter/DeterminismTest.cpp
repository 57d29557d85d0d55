// A run's answer is a function of the program and the event alone: a corpus
// of ordinary programs, each loaded anew and run on two events, gives the
// same answer event by event under a thread CPU clock read three times
// slower or faster, and every one of them but the loop that never ends ends
// normally. And what a load keeps is bounded in bytes.
#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <vector>

#include "Analytics/Interpreter/APMPRegexSearch.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Log.h"
#include "tests/Analytics/Interpreter/HostilePrograms.h"
#include "tests/Analytics/Interpreter/PurchaseValidation.h"

namespace {

using hostile::Call;
using hostile::EditCallback;
using hostile::Var;

std::string Set(const std::string& parameter, const std::string& value) {
  return Call(Var("ev"), "setParamValue", "\"" + parameter + "\", " + value);
}
std::string Text(const std::string& json) { return "\"" + json + "\""; }

// Sets `parameter` to text.search(pattern) for each row (texts and patterns as JSON texts).
std::string Searches(const std::vector<std::vector<std::string>>& rows) {
  std::string body;
  for (const auto& row : rows) body += Set(row[0], Call(Text(row[1]), "search", Text(row[2]))) + ", ";
  return EditCallback(body + R"(["36", 0])");
}

struct CorpusProgram {
  std::string name;
  std::string instructions;
  // Each event's answer: "handled error 0" and the parameters it leaves
  // (ICU's own answers), or the error that ends it.
  std::string expected;
};

std::vector<CorpusProgram> Corpus() {
  std::vector<CorpusProgram> corpus;
  for (const auto& [name, route] : {std::pair{"sign-up, literals", hostile::PatternRoute::kLiteral},
                                    std::pair{"sign-up, constants", hostile::PatternRoute::kConstant},
                                    std::pair{"sign-up, a helper", hostile::PatternRoute::kHelper},
                                    std::pair{"sign-up, built texts", hostile::PatternRoute::kBuilt}}) {
    corpus.push_back({name, "[" + hostile::SignUpValidation(route) + "]",
                      route == hostile::PatternRoute::kHelper ? "handled error 0 contact_at=1 email_at=1 user_at=1"
                                                              : "handled error 0 contact_at=0 email_at=0 user_at=0"});
  }
  // Four validation rules kept in a map, each applied to its value.
  corpus.push_back(
      {"a map of four rules",
       "[" + EditCallback(R"(["41", "rules", "values", "k"],
           ["3", "rules", ["8", "name", "(?i)^[\\p{L}][\\p{L}\\p{M} '-]{1,63}$",
                                "email", "(?i)^[\\p{L}0-9._%+-]+@[\\p{L}0-9.-]+\\.[\\p{L}]{2,}$",
                                "postcode", "^[0-9]{5}(-[0-9]{4})?$",
                                "phone", "^\\+?[0-9 ()-]{7,20}$"]],
           ["3", "values", ["8", "name", "\u00c9lodie D'Arcy", "email", "\u00e9lodie@exemple.fr",
                                 "postcode", "75011", "phone", "+33 1 23 45 67 89"]],
           ["55", "k", {"var": "rules"}, ["46", )" +
                          Call(Var("ev"), "setParamValue",
                               R"(["0", {"var": "k"}, "_at"], )" +
                                   Call(R"(["16", {"var": "values"}, {"var": "k"}])", "search",
                                        R"(["16", {"var": "rules"}, {"var": "k"}])")) +
                          R"(]], ["36", 0])") +
           "]",
       "handled error 0 email_at=0 name_at=0 phone_at=0 postcode_at=0"});
  // 16 keywords ignoring case tested against 200 items: 3,200 searches.
  corpus.push_back(
      {"16 keywords ignoring case over 200 items",
       "[" + EditCallback(R"(["41", "words", "w", "i", "n"], ["3", "n", 0],
           ["3", "words", ["7", "(?i)zapato", "(?i)rojo", "(?i)azul", "(?i)piel", "(?i)oferta", "(?i)nuevo",
                                "(?i)talla", "(?i)ni\u00f1o", "(?i)stra\u00dfe", "(?i)\u0391\u03b8\u03ae\u03bd\u03b1",
                                "(?i)\u043c\u043e\u0441\u043a\u0432\u0430", "(?i)\u0130stanbul", "(?i)\u6771\u4eac",
                                "(?i)\ud83d\ude00", "(?i)gr\u00fcn", "(?i)sale"]],
           ["64", "w", {"var": "words"}, ["46",
             ["3", "i", 0],
             ["42", ["23", {"var": "i"}, 200], ["3", "i", ["0", {"var": "i"}, 1]], false,
               ["46", ["22", ["21", )" +
                          Call(R"(["0", "Zapato de piel ROJO n\u00famero ", {"var": "i"}])", "search", Var("w")) +
                          R"(, -1], ["46", ["3", "n", ["0", {"var": "n"}, 1]]]]]]]], )" +
                          Set("matches", Var("n")) + R"(, ["36", 0])") +
           "]",
       "handled error 0 matches=600"});
  corpus.push_back({"phone, postcode, date and IBAN checks",
                    "[" + Searches({{"phone_at", "+34 612 345 678", "^\\\\+?[0-9 ]{9,15}$"},
                                    {"postcode_at", "28013", "^(?:0[1-9]|[1-4][0-9]|5[0-2])[0-9]{3}$"},
                                    {"date_at", "2024-02-29", "^\\\\d{4}-(0[1-9]|1[0-2])-(0[1-9]|[12]\\\\d|3[01])$"},
                                    {"iban_at", "ES91 2100 0418 4502 0005 1332",
                                     "^[A-Z]{2}\\\\d{2}(?: ?[A-Z0-9]{4}){4,7}(?: ?[A-Z0-9]{1,3})?$"}}) +
                        "]",
                    "handled error 0 date_at=0 iban_at=0 phone_at=0 postcode_at=0"});
  corpus.push_back({"case ignored in Greek, Cyrillic, Turkish, German, CJK and emoji",
                    "[" + Searches({{"greek_at", "\\u039a\\u0391\\u039b\\u0397\\u039c\\u0395\\u03a1\\u0391",
                                     "(?i)\\u03ba\\u03b1\\u03bb\\u03b7\\u03bc[\\u03b5\\u03ad]\\u03c1\\u03b1"},
                                    {"cyrillic_at", "\\u041f\\u0420\\u0418\\u0412\\u0415\\u0422",
                                     "(?i)\\u043f\\u0440\\u0438\\u0432\\u0435\\u0442"},
                                    {"turkish_at", "\\u0130STANBUL", "(?i)i\\u0307stanbul|\\u0130stanbul"},
                                    {"german_at", "STRASSE", "(?i)stra(ss|\\u00df)e"},
                                    {"cjk_at", "\\u6771\\u4eac\\u90fd", "(?i)\\u4eac"},
                                    {"emoji_at", "ok \\ud83d\\udc4d\\ud83c\\udffd", "\\\\p{Emoji_Presentation}"},
                                    {"letters_at", "\\u00c5ngstr\\u00f6m", "(?i)^[\\\\p{Lu}\\\\p{Ll}]+$"}}) +
                        "]",
                    "handled error 0 cjk_at=1 cyrillic_at=0 emoji_at=3 german_at=0 greek_at=0 letters_at=0 "
                    "turkish_at=0"});
  corpus.push_back({"look-arounds and a match",
                    "[" + EditCallback(Set("price_at", Call(Text("total: \\u20ac125"), "search", Text("(?<=\\u20ac)\\\\d+"))) +
                                       ", " +
                                       Set("password_at", Call(Text("s3cretWord"), "search",
                                                               Text("^(?=.*\\\\d)(?=.*[a-z])(?!.*\\\\s).{8,}$"))) +
                                       ", " +
                                       Set("price", R"(["16", )" + Call(Text("total: \\u20ac125"), "match",
                                                                        Text("(?<=\\u20ac)\\\\d+")) + ", 0]") +
                                       R"(, ["36", 0])") +
                        "]",
                    "handled error 0 password_at=0 price=125 price_at=8"});
  corpus.push_back({"replace and split",
                    "[" + EditCallback(Set("coupon", Call(Call(Text("  summer-10 "), "trim"), "replace",
                                                          R"("-", "")")) +
                                       ", " +
                                       Set("parts", R"(["16", )" + Call(Text("a,b,,c"), "split", Text(",")) +
                                                        R"(, "length"])") +
                                       R"(, ["36", 0])") +
                        "]",
                    "handled error 0 coupon=summer10 parts=4"});
  // A pattern built from a value the program holds.
  corpus.push_back({"a pattern built from a parameter",
                    "[" + EditCallback(R"(["41", "prefix"], ["3", "prefix", "SKU"], )" +
                                       Set("sku_at", Call(Text("sku-000123"), "search",
                                                          R"(["0", ["0", "(?i)^", {"var": "prefix"}], "-[0-9]{1,6}$"])")) +
                                       R"(, ["36", 0])") +
                        "]",
                    "handled error 0 sku_at=0"});
  corpus.push_back(
      {"a loop that runs forever", "[" + EditCallback(hostile::Forever(R"(["46"])")) + "]", "unchanged error 18"});
  return corpus;
}

// Each event's answer: its error, and what it left of the event.
std::vector<std::string> Answers(const CorpusProgram& p) {
  const hostile::Program program(p.name, p.instructions, 0, "", 1);
  std::vector<std::string> answers;
  hostile::Run run(program);
  EXPECT_TRUE(run.ready()) << run.loadError().code;
  if (!run.ready()) return answers;
  for (int event = 0; event < 2; ++event) {
    std::string value;
    const APMPError error = run.run(&value);
    std::string answer = value + " error " + std::to_string(error.code);
    for (const auto& [name, parameter] : run.editing()->eventContext().outputEvent().parameters()) {
      answer += " " + name + "=" + parameter.description();
    }
    answers.push_back(answer);
  }
  return answers;
}

}  // namespace

TEST(Determinism, OrdinaryProgramsAnswerAlikeUnderAnyClock) {
  platform::LogCapture quiet;
  APMPRegexSearch::warmUp();
  for (const CorpusProgram& p : Corpus()) {
    SCOPED_TRACE(p.name);
    platform::Clock::scaleThreadCpuForTesting(1);
    const std::vector<std::string> answers = Answers(p);
    ASSERT_EQ(answers.size(), 2u);
    for (const std::string& answer : answers) EXPECT_EQ(answer, p.expected);
    for (double scale : {1.0 / 3, 3.0}) {
      SCOPED_TRACE(scale);
      platform::Clock::scaleThreadCpuForTesting(scale);
      EXPECT_EQ(Answers(p), answers);
    }
  }
  platform::Clock::scaleThreadCpuForTesting(1);
}

// A load meeting a new pattern on each of 300 events keeps little of them:
// searching a text of 16,384 units, no matcher's backtracking stack (each
// of the 256 patterns the load keeps had held up to a MiB of stack); with
// 2,040 capture groups each, no matcher's frame and no more than 65,536
// units of patterns (256 of them had held 25 MB).
TEST(Determinism, WhatALoadKeepsIsBoundedInBytes) {
  const struct {
    const char* name;
    std::string program;
    const char* answer;
    int64_t mostHeld;
  } cases[] = {
      {"a new pattern each event over 16,384 units", hostile::NewPatternEachEvent(), "0", int64_t(32) << 20},
      {"a new pattern of 2,040 groups each event", hostile::NewPatternOfManyGroupsEachEvent(), "-1",
       int64_t(8) << 20},
  };
  auto held = [] {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const hostile::Program events(c.name, c.program, 0, "", 1);
    hostile::Run run(events);
    ASSERT_TRUE(run.ready());
    std::string value;
    ASSERT_FALSE(run.run(&value));
    const int64_t before = held();
    for (int event = 1; event < 300; ++event) {
      const APMPError error = run.run(&value);
      ASSERT_FALSE(error) << "event " << event << ": error " << error.code;
      const APMPPlatformObject* at = run.editing()->eventContext().outputEvent().parameterForName("at");
      ASSERT_TRUE(at != nullptr && at->doubleValue() == std::stod(c.answer)) << "event " << event;
    }
    EXPECT_LT(held() - before, c.mostHeld);
  }
}

// The four rules of an ordinary validation over a full purchase, each
// rule's block reading the items again (through a helper or in place) or
// the items read once, answer ICU's counts on the first event after each of
// two loads and on every one of 300 events of one load: a read of the items
// after the first is a copy of the run's conversion (four conversions of
// their 8,200 entries had taken the whole run: error 18 on every event).
TEST(Determinism, AValidationOverAFullPurchaseAnswersAsICUDoes) {
  using purchase_validation::Form;
  const APMPEvent purchase(
      "purchase", 1.7e9, APMPTestNotation::objectFromJson(purchase_validation::Parameters()).dictionaryValue());
  const std::map<std::string, int64_t> expected = purchase_validation::IcuCounts();
  auto load = [](Form form) {
    auto editing = std::make_unique<APMPEventEditing>();
    APMPProgram program;
    std::string parseError;
    EXPECT_TRUE(APMPTestNotation::parseProgramText(purchase_validation::Program(form), &program, &parseError));
    APMPError error;
    EXPECT_TRUE(editing->loadProgram(program, &error)) << error.code;
    return editing;
  };
  auto expectCounts = [&](APMPEventEditing& editing) {
    APMPError error;
    EXPECT_TRUE(editing.handleEvent(purchase, &error));
    ASSERT_FALSE(error) << "error " << error.code;
    for (const auto& [parameter, n] : expected) {
      const APMPPlatformObject* found = editing.eventContext().outputEvent().parameterForName(parameter);
      ASSERT_TRUE(found != nullptr) << parameter;
      ASSERT_EQ(found->description(), std::to_string(n)) << parameter;
    }
  };
  for (Form form : {Form::kHelper, Form::kInPlace, Form::kReadOnce, Form::kMarked}) {
    SCOPED_TRACE(static_cast<int>(form));
    for (int loads = 0; loads < 2; ++loads) expectCounts(*load(form));
  }
  std::unique_ptr<APMPEventEditing> editing = load(Form::kHelper);
  for (int event = 0; event < 300; ++event) {
    SCOPED_TRACE(event);
    expectCounts(*editing);
  }
}
