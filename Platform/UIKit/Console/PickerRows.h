// The rows a text field's picker wheel offers, numbered as "select" takes
// them: rows count from 0 on every wheel, as a list's [section.row] does in
// the tree. Used by help, by the tree while the wheel is up and by the
// errors of a select that names no row.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace uikit {

class TextField;

class PickerRows {
 public:
  // Rows listed per wheel; the rest is counted.
  static constexpr long kListed = 30;

  // Whether the field's keyboard is a wheel or a date picker.
  static bool hasPicker(const TextField& field);
  // One entry per wheel: `0 "Guest", 1 "Vendor"` ("no rows yet" for an
  // empty one); a date picker's is the form its text takes.
  static std::vector<std::string> wheels(const TextField& field);
  // The wheels on one line, "; " between them ("two wheels, one row each:
  // ..." when there are several).
  static std::string summary(const TextField& field);
  // The tree's lines for the wheel that is up, each indented by depth: one
  // per row, the turned-to row marked "(selected)".
  static std::string tree(const TextField& field, int depth);
};

}  // namespace uikit
