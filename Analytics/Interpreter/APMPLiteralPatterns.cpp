#include "Analytics/Interpreter/APMPLiteralPatterns.h"

#include <memory>
#include <unordered_set>
#include <utility>

#include "Analytics/Interpreter/APMPPatternCompiler.h"
#include "Analytics/Interpreter/APMPRegexSearch.h"
#include "Analytics/Interpreter/APMPRuntimeEntityConverter.h"
#include "Analytics/Interpreter/APMPText.h"

namespace {

bool isString(const APMPEntity& e) { return e.type == 1 && e.stringValue.has_value(); }

// ["2", target, "search" or "match", ["7", pattern, ...]] with the pattern
// and the method written as texts. Nested at most as deep as a program is
// converted, so that the walk ends where the conversion refuses.
void collect(const APMPEntity& e, int depth, std::vector<std::u16string>* out,
             std::unordered_set<std::u16string>* seen) {
  if (e.type != 4 || depth > APMPRuntimeEntityConverter::kMaxNesting) return;
  const std::vector<APMPEntity>& a = e.arguments;
  if (e.functionName == "2" && a.size() == 3 && isString(a[1]) &&
      (*a[1].stringValue == "search" || *a[1].stringValue == "match") && a[2].type == 4 &&
      a[2].functionName == "7" && !a[2].arguments.empty() && isString(a[2].arguments[0])) {
    std::u16string pattern = APMPUtf16(*a[2].arguments[0].stringValue);
    if (!pattern.empty() && pattern.size() <= APMPRegexSearch::kMaxPatternLength && seen->insert(pattern).second) {
      out->push_back(std::move(pattern));
    }
  }
  for (const APMPEntity& child : a) collect(child, depth + 1, out, seen);
}

}  // namespace

std::vector<std::u16string> APMPLiteralPatterns::find(const APMPProgram& program) {
  std::vector<std::u16string> out;
  std::unordered_set<std::u16string> seen;
  for (const APMPEntity& e : program.instructions) collect(e, 0, &out, &seen);
  if (program.activities) {
    for (const APMPActivity& activity : *program.activities) {
      for (const APMPEntity& e : activity.data) collect(e, 0, &out, &seen);
    }
  }
  return out;
}

uint64_t APMPLiteralPatterns::compile(const std::vector<std::u16string>& patterns, APMPPatternCache& cache) {
  uint64_t spent = 0;
  for (const std::u16string& pattern : patterns) {
    if (cache.loadedSize() >= APMPPatternCache::kMaxEntries) break;
    if (cache.find(pattern) != nullptr) continue;
    if (spent >= kLoadBudget) break;
    APMPPatternCompiler::Result compiled = APMPPatternCompiler::compile(pattern, false, kLoadBudget - spent);
    spent += compiled.cost;
    // One that may cost more than is left is for the run that asks for it.
    if (compiled.outcome == APMPPatternCompiler::Outcome::kRefused) continue;
    APMPPatternCache::Entry made;
    made.status = compiled.status;
    if (compiled.outcome == APMPPatternCompiler::Outcome::kOverran) {
      // It took more than its estimate and the load's bound: no run compiles
      // it again.
      made.overran = true;
      cache.addLoaded(pattern, std::move(made));
      break;
    }
    if (compiled.pattern) made.matcher = std::make_unique<APMPRegexMatcher>(std::move(compiled.pattern));
    made.cost = compiled.cost;
    cache.addLoaded(pattern, std::move(made));
  }
  return spent;
}
