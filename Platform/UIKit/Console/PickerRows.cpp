/*
 * Turns the rows of a text field's picker wheel, or the form a date picker's text takes, into
 * console text. The same row text is used in two shapes: compact entries, one per wheel, which the
 * summary joins on one line, and indented tree lines that also mark the selected row. The field's
 * inputView is cast to the picker type on every call, so nothing is kept between calls, and a
 * field without a picker gives empty output. Wheels are cut at kListed rows and the rest is given
 * as a number.
 */
#include "Platform/UIKit/Console/PickerRows.h"

#include "Platform/UIKit/Console/ScreenPrinter.h"
#include "Platform/UIKit/DatePicker.h"
#include "Platform/UIKit/PickerView.h"
#include "Platform/UIKit/TextField.h"

namespace uikit {

namespace {

std::string indent(int depth) { return std::string(static_cast<std::size_t>(depth) * 2, ' '); }

std::string dateForm(const DatePicker& picker) {
  switch (picker.datePickerMode) {
    case DatePickerMode::kDate: return "a date, dd/MM/yyyy";
    case DatePickerMode::kTime: return "a time, HH:mm";
    default: return "a date, dd/MM/yyyy, or a time, HH:mm";
  }
}

// The row number goes first, unquoted, because that is what select takes; a row without a title
// still prints, with empty quotes after its number.
std::string rowText(const PickerView& picker, long row, long component) {
  std::string text = std::to_string(row);
  text += ' ';
  text += ScreenPrinter::quote(picker.titleForRow(row, component).value_or(""));
  return text;
}

// Every row is titled with its own number ("00", "01", ...).
bool numbersThemselves(const PickerView& picker, long component) {
  const long rows = picker.numberOfRowsInComponent(component);
  for (long r = 0; r < rows; ++r) {
    const std::string title = picker.titleForRow(r, component).value_or("");
    // Nine digits at most fit a long on any platform, so std::stol cannot throw here. Leading
    // zeros pass: "07" at row 7 reads as 7, while "5" at row 1 (minutes in steps of five) fails
    // the whole wheel.
    if (title.empty() || title.size() > 9 || title.find_first_not_of("0123456789") != std::string::npos ||
        std::stol(title) != r) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool PickerRows::hasPicker(const TextField& field) {
  return std::dynamic_pointer_cast<PickerView>(field.inputView) || std::dynamic_pointer_cast<DatePicker>(field.inputView);
}

std::vector<std::string> PickerRows::wheels(const TextField& field) {
  std::vector<std::string> listed;
  if (auto date = std::dynamic_pointer_cast<DatePicker>(field.inputView)) {
    listed.push_back(dateForm(*date));
    return listed;
  }
  auto picker = std::dynamic_pointer_cast<PickerView>(field.inputView);
  if (!picker) return listed;
  for (long c = 0; c < picker->numberOfComponents(); ++c) {
    const long rows = picker->numberOfRowsInComponent(c);
    // Only a wheel of more than kListed rows is shortened this way, so rows 0 and rows - 1 both
    // exist: 60 minutes become 0 "00" … 59 "59".
    if (rows > kListed && numbersThemselves(*picker, c)) {
      // A wheel of numbers (hours, minutes): its first and last row say it all.
      std::string wheel = rowText(*picker, 0, c);
      wheel.append(" \u2026 ").append(rowText(*picker, rows - 1, c));
      listed.push_back(wheel);
      continue;
    }
    std::string wheel;
    for (long r = 0; r < rows && r < kListed; ++r) {
      if (r > 0) wheel += ", ";
      wheel += rowText(*picker, r, c);
    }
    // The total stands here, not the remainder: 45 rows give 30 entries and then (45 rows), where
    // the tree says 15 rows more.
    if (rows > kListed) {
      wheel += ", … (";
      wheel += std::to_string(rows);
      wheel += " rows)";
    }
    listed.push_back(rows == 0 ? std::string("no rows yet") : wheel);
  }
  return listed;
}

std::string PickerRows::summary(const TextField& field) {
  const auto listed = wheels(field);
  std::string text;
  if (listed.size() > 1) {
    text = std::to_string(listed.size());
    text += " wheels, one row each: ";
  }
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (i > 0) text += "; ";
    text += listed[i];
  }
  return text;
}

std::string PickerRows::tree(const TextField& field, int depth) {
  std::string text;
  if (auto date = std::dynamic_pointer_cast<DatePicker>(field.inputView)) {
    text = indent(depth);
    text += "DatePicker: ";
    text += dateForm(*date);
    text += '\n';
    return text;
  }
  auto picker = std::dynamic_pointer_cast<PickerView>(field.inputView);
  if (!picker) return text;
  const long components = picker->numberOfComponents();
  for (long c = 0; c < components; ++c) {
    text += indent(depth);
    text += "PickerView";
    if (components > 1) {
      text += " wheel ";
      text += std::to_string(c + 1);
    }
    text += '\n';
    const long rows = picker->numberOfRowsInComponent(c);
    const long selected = picker->selectedRowInComponent(c);
    for (long r = 0; r < rows && r < kListed; ++r) {
      text += indent(depth + 1);
      text += rowText(*picker, r, c);
      if (r == selected) text += " (selected)";
      text += '\n';
    }
    if (rows > kListed) {
      text += indent(depth + 1);
      text += "… ";
      text += std::to_string(rows - kListed);
      text += " rows more\n";
    }
  }
  return text;
}

}  // namespace uikit
