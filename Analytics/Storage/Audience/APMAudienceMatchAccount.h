// What the regular expressions of one bundle's audience evaluations may
// spend together (a batch's, or one lone evaluation's): match steps, and
// work units as APMPRegexMatcher prices them, never read from a clock. The
// units count all of a match's work, what its grace leaves free of an
// evaluation's allowance too, so that no number of events of a bundle, each
// within its own budget, runs its patterns past the bundle's bound.
#pragma once

#include <cstdint>

struct APMAudienceMatchAccount {
  // Steps of costly matches, and the one-step tries once they are spent.
  static constexpr int32_t kSteps = 1800;
  static constexpr int32_t kProbeSteps = 200;
  // About a second of CPU on the dear shapes measured (0.4–0.7 ns a unit;
  // literals passing over Latin text, 0.75–0.9, a bundle of them over a
  // second); the dearest ordinary configuration measured at the default
  // limits (1,000 case-ignored literals on one event over new values of
  // about 110 characters) spends four fifths of it.
  static constexpr uint64_t kUnits = uint64_t(1600) * 1000 * 1000;

  int32_t stepsLeft = kSteps;
  uint64_t unitsLeft = kUnits;
};
