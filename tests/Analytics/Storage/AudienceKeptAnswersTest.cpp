#include "Analytics/Storage/Audience/APMAudienceKeptAnswers.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// What a pattern kept before values were interned: a map by text, whose
// first (smallest) text goes when a fifth is kept.
struct PlainKept {
  std::map<std::u16string, bool> answers;
  std::optional<bool> find(const std::u16string& text) const {
    auto it = answers.find(text);
    return it == answers.end() ? std::nullopt : std::optional<bool>(it->second);
  }
  void keep(const std::u16string& text, bool found) {
    if (answers.size() >= APMAudienceKeptAnswers::kMost) answers.erase(answers.begin());
    answers.emplace(text, found);
  }
};

}  // namespace

// Interned values answer as the texts did: over seeded runs of lookups and
// keeps (a keep only after a lookup missed, as an evaluation does), with
// values from a small pool so that texts come back after being given up,
// and each value interned afresh per "evaluation" as scopes do.
TEST(AudienceKeptAnswers, InternedValuesAnswerAsTheirTexts) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    std::vector<std::u16string> pool;
    for (int i = 0; i < 3 + static_cast<int>(seed % 9); ++i) {
      pool.push_back(std::u16string(1 + random() % 3, static_cast<char16_t>(u'a' + random() % 4)) + u"\u00e9");
    }
    pool.push_back(u"");
    std::vector<APMAudienceKeptAnswers> patterns(5);
    std::vector<PlainKept> plain(5);
    for (int step = 0; step < 2000; ++step) {
      const std::u16string text = pool[random() % pool.size()];
      const APMAudienceKeptAnswers::Subject subject = APMAudienceKeptAnswers::intern(text);
      const size_t p = random() % patterns.size();
      const std::optional<bool> answer = patterns[p].find(subject);
      ASSERT_EQ(answer, plain[p].find(text)) << "seed " << seed << " step " << step;
      if (!answer) {
        const bool found = (text.size() + p) % 2 == 0;
        patterns[p].keep(subject, found);
        plain[p].keep(text, found);
      }
      ASSERT_EQ(patterns[p].size(), plain[p].answers.size());
    }
  }
}

// One object per text while it is held; a text no one holds is made afresh.
TEST(AudienceKeptAnswers, ATextIsOneObjectWhileHeld) {
  auto first = APMAudienceKeptAnswers::intern(u"running shoe");
  EXPECT_EQ(first, APMAudienceKeptAnswers::intern(std::u16string(u"running ") + u"shoe"));
  EXPECT_NE(first, APMAudienceKeptAnswers::intern(u"running shoes"));
  APMAudienceKeptAnswers kept;
  kept.keep(first, true);
  first.reset();
  EXPECT_EQ(kept.find(APMAudienceKeptAnswers::intern(u"running shoe")), true) << "held by the pattern";
  for (int i = 0; i < 1000; ++i) (void)APMAudienceKeptAnswers::intern(u"v" + std::u16string(1, char16_t(i)));
  EXPECT_EQ(kept.find(APMAudienceKeptAnswers::intern(u"running shoe")), true) << "a sweep keeps what is held";
}
