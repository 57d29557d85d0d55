#pragma once

#include <array>

// Clears the stored tap-and-go settings (logout). The tag and the engine key
// stay.
class BLETapAndGodDefaultValue {
 public:
  static BLETapAndGodDefaultValue& shared();
  // The keys it clears, for a sign-out that removes them in the same one
  // write as its own.
  static const std::array<const char*, 5>& tapAndGoKeys();
  // Removes them in one write.
  void removeTapAndGoValues();

 private:
  BLETapAndGodDefaultValue() = default;
};
