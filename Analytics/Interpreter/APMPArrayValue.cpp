/*
 * Stores an interpreter array as a dense vector of slots, where a hole marks a missing element,
 * next to a map for keys that are not indexes. Property calls first ask indexForKey which of the
 * two a key belongs to. Operations that copy or move many slots charge the run's budget before
 * they change the vector, and growth is held to kMaxArrayLength. A refused charge or an error ends
 * the method early with an empty, undefined or unchanged result, so callers have to look at
 * x.failed() before they use it. Sorting and joining can call back into the interpreter while they
 * run, so one works on a copy and the other sets a marker.
 */
#include "Analytics/Interpreter/APMPArrayValue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Analytics/Interpreter/APMPEvaluator.h"
#include "Analytics/Interpreter/APMPExec.h"
#include "Analytics/Interpreter/APMPFunctionValue.h"
#include "Analytics/Interpreter/APMPHeap.h"
#include "Analytics/Interpreter/APMPText.h"

APMPArrayValue::APMPArrayValue() : APMPHeapObject(APMPKind::kArray) {}

APMPArrayValue::APMPArrayValue(std::vector<APMPRuntimeValue> elements)
    : APMPHeapObject(APMPKind::kArray), elements_(std::move(elements)) {}

// The number 3 and the string "3" reach the same slot, while 1.5 or -1 gives false and is then
// used as a name. There is no upper limit here, so 1e300 passes as an index; callers compare the
// double with a bound before they cast it to size_t.
bool APMPArrayValue::indexForKey(const APMPRuntimeValue& key, double* index) {
  double d;
  if (key.isNumber()) {
    d = key.numberValue();
  } else if (key.isString()) {
    d = APMPTextToNumber(key.asString()->text());
  } else {
    return false;
  }
  if (!std::isfinite(d) || d < 0 || d != std::floor(d)) return false;
  *index = d;
  return true;
}

std::u16string APMPArrayValue::stringValueWithSeparator(std::u16string_view separator, APMPExec& x) const {
  // The marker stops a join that comes back to the same array through its own elements: with a
  // comma, 1, the array itself and 2 give "1,,2".
  if (elements_.empty() || joining) return std::u16string();
  // Deep nesting of different arrays is not caught by the marker, so the depth is limited as well.
  APMPDepthGuard depth(x);
  if (!depth.ok()) return std::u16string();
  // Every join makes a text and looks at every slot, holes and empty elements
  // too, however often a shared nested array is joined.
  if (!x.chargeWork(APMPExec::kObjectCost + elements_.size())) return std::u16string();
  auto* self = const_cast<APMPArrayValue*>(this);
  self->joining = true;
  std::u16string out;
  // Failures below leave the loop by break, not by return, so that joining is cleared on the way
  // out. A marker left set would make later joins of this array come out empty.
  bool ok = true;
  for (size_t i = 0; i < elements_.size(); ++i) {
    const APMPRuntimeValue& e = elements_[i];
    // A skipped element adds no text but keeps its separator, so 1, a hole and 3 give "1,,3".
    if (!e.isHole() && !e.isNothing()) {
      if (e.isString()) {
        // A string element is appended from its own text, which saves the temporary copy the other
        // kinds need.
        const std::u16string& t = e.asString()->text();
        if (!x.fitsString(out.size() + t.size())) {
          ok = false;
          break;
        }
        out += t;
      } else {
        std::u16string t = e.stringValue(x);
        if (x.failed() || !x.fitsString(out.size() + t.size())) {
          ok = false;
          break;
        }
        out += t;
      }
    }
    if (i + 1 < elements_.size()) {
      if (!x.fitsString(out.size() + separator.size())) {
        ok = false;
        break;
      }
      out += separator;
    }
  }
  self->joining = false;
  if (!ok || !x.chargeString(out.size())) return std::u16string();
  return out;
}

bool APMPArrayValue::setLength(double length, APMPExec& x) {
  // Written as a negated test so that NaN fails too. A fraction passes and is cut by the cast, 2.7
  // to 2.
  if (!(length >= 0) || length > static_cast<double>(APMPExec::kMaxArrayLength)) {
    x.fail(kAPMPErrBadIndex);
    return false;
  }
  size_t n = static_cast<size_t>(length);
  if (n > elements_.size()) {
    // Only the added slots are charged: going from 2 to 6 costs four. Shrinking costs nothing and
    // drops the tail.
    if (!x.chargeSlots(n - elements_.size())) return false;
    elements_.resize(n, APMPRuntimeValue::hole());
  } else {
    elements_.resize(n);
  }
  return true;
}

void APMPArrayValue::setValueForProperty(const APMPRuntimeValue& key, APMPRuntimeValue value, APMPExec& x) {
  // The key's text is read by the comparison and the number parse below, so its length is paid for
  // first.
  if (key.isString() && !x.chargeWork(key.asString()->text().size())) return;
  if (key.isString() && key.asString()->text() == u"length") {
    // The new length is checked before it is converted, so a value that is not an array index
    // fails and leaves the elements as they were.
    if (!APMPIsArrayIndex(value)) {
      x.fail(kAPMPErrBadIndex);
      return;
    }
    setLength(value.doubleValue(x), x);
    return;
  }
  double index;
  if (indexForKey(key, &index)) {
    // Tested while still a double, because a huge index would not fit the cast to size_t.
    if (index >= static_cast<double>(APMPExec::kMaxArrayLength)) {
      x.fail(kAPMPErrBadIndex);
      return;
    }
    size_t i = static_cast<size_t>(index);
    // Writing past the end grows the array first: index 5 in an array of two makes the length 6
    // and leaves slots 2 to 4 as holes.
    if (i >= elements_.size() && !setLength(index + 1, x)) return;
    elements_[i] = std::move(value);
    return;
  }
  std::u16string name = key.stringValue(x);
  if (x.failed()) return;
  // The map is keyed by interned names, so reads, removals and tests intern the name in the same
  // way.
  properties_.setValue(APMPHeap::current()->intern(name), std::move(value));
}

APMPRuntimeValue APMPArrayValue::valueForProperty(const APMPRuntimeValue& key, APMPExec& x) const {
  if (key.isString() && !x.chargeWork(key.asString()->text().size())) return APMPRuntimeValue();
  if (key.isString() && key.asString()->text() == u"length")
    return APMPRuntimeValue::number(static_cast<double>(elements_.size()));
  double index;
  if (indexForKey(key, &index)) {
    if (index < static_cast<double>(elements_.size())) {
      const APMPRuntimeValue& e = elements_[static_cast<size_t>(index)];
      // Holes must not leak out to scripts as values, so they read as undefined, just like an
      // index past the end.
      return e.isHole() ? APMPRuntimeValue() : e;
    }
    return APMPRuntimeValue();
  }
  std::u16string name = key.stringValue(x);
  // With no named properties the lookup ends here, before the name is interned for nothing.
  if (x.failed() || properties_.empty()) return APMPRuntimeValue();
  return properties_.valueForName(APMPHeap::current()->intern(name));
}

void APMPArrayValue::removeValueForProperty(const APMPRuntimeValue& key, APMPExec& x) {
  if (key.isString() && !x.chargeWork(key.asString()->text().size())) return;
  double index;
  if (indexForKey(key, &index)) {
    // Removal leaves a hole and shifts nothing: taking index 1 out of three elements keeps the
    // length at 3. An index past the end is ignored.
    if (index < static_cast<double>(elements_.size())) elements_[static_cast<size_t>(index)] = APMPRuntimeValue::hole();
    return;
  }
  std::u16string name = key.stringValue(x);
  if (x.failed()) return;
  properties_.removeValueForName(APMPHeap::current()->intern(name));
}

bool APMPArrayValue::hasProperty(const APMPRuntimeValue& key, APMPExec& x) const {
  if (key.isString() && !x.chargeWork(key.asString()->text().size())) return false;
  double index;
  if (indexForKey(key, &index)) {
    // This tells a hole from a stored undefined, which valueForProperty reads alike.
    return index < static_cast<double>(elements_.size()) && !elements_[static_cast<size_t>(index)].isHole();
  }
  std::u16string name = key.stringValue(x);
  if (x.failed() || properties_.empty()) return false;
  return properties_.hasName(APMPHeap::current()->intern(name));
}

std::vector<APMPRuntimeValue> APMPArrayValue::allPropertyNames(APMPExec& x) const {
  std::vector<APMPRuntimeValue> names;
  // Pays for the walk over names and slots; the index strings are paid for one by one in the loop.
  // When either charge is refused the caller gets an empty list, not a partial one.
  if (!x.chargeWork(properties_.size() + elements_.size())) return names;
  for (const auto& e : properties_.entries()) names.push_back(e.name);
  // Each index becomes a new string of its digits.
  APMPWorkMeter meter(x);
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (elements_[i].isHole()) continue;
    if (!meter.spend(APMPExec::kObjectCost + APMPExec::kIntegerTextCost)) return {};
    names.push_back(APMPRuntimeValue::string(APMPNumberToText(static_cast<double>(i))));
  }
  return names;
}

// Because the result is a separate vector, callers can run statements from it while those
// statements change the array.
std::vector<APMPRuntimeValue> APMPArrayValue::allElements(APMPExec& x) const {
  std::vector<APMPRuntimeValue> out;
  if (!x.chargeSlots(elements_.size())) return out;
  out.reserve(elements_.size());
  for (const APMPRuntimeValue& e : elements_) out.push_back(e.isHole() ? APMPRuntimeValue() : e);
  return out;
}

APMPRuntimeValue APMPArrayValue::subarray(double location, double length, APMPExec& x) const {
  double n = static_cast<double>(elements_.size());
  // NaN is replaced before the clamp, which would let it through to the cast. The rest is cut to
  // fit: with five elements, location 3 and length 10 give the last two, and a negative location
  // means 0, not a distance from the end.
  double start = std::clamp(std::isnan(location) ? 0.0 : location, 0.0, n);
  double len = std::clamp(std::isnan(length) ? 0.0 : length, 0.0, n - start);
  size_t s = static_cast<size_t>(start), l = static_cast<size_t>(len);
  if (!x.chargeSlots(l)) return APMPRuntimeValue();
  std::vector<APMPRuntimeValue> slice(elements_.begin() + static_cast<ptrdiff_t>(s),
                                      elements_.begin() + static_cast<ptrdiff_t>(s + l));
  return APMPRuntimeValue(new APMPArrayValue(std::move(slice)));
}

// Replaces in place what it can, then erases or inserts the difference, and returns the removed
// elements as a new array. The values must not point into this array's own slots, since those are
// moved from and may be reallocated.
APMPRuntimeValue APMPArrayValue::splice(double start, double deleteCount, APMPValueSpan values, APMPExec& x) {
  double n = static_cast<double>(elements_.size());
  double st = std::clamp(std::isnan(start) ? 0.0 : start, 0.0, n);
  double dc = std::clamp(std::isnan(deleteCount) ? 0.0 : deleteCount, 0.0, n - st);
  size_t s = static_cast<size_t>(st), d = static_cast<size_t>(dc);
  // The subtraction comes first and cannot wrap, as d was clamped to the slots after the start.
  if (elements_.size() - d + values.size() > APMPExec::kMaxArrayLength) {
    x.fail(kAPMPErrBadIndex);
    return APMPRuntimeValue();
  }
  // The slots after the spliced ones move unless as many go in as come out.
  const size_t tail = elements_.size() - s - d;
  // Both charges come before the first move, so a refusal leaves the array whole.
  if (!x.chargeSlots(d + values.size()) || (d != values.size() && !x.chargeWork(tail))) return APMPRuntimeValue();
  std::vector<APMPRuntimeValue> removed(std::make_move_iterator(elements_.begin() + static_cast<ptrdiff_t>(s)),
                                        std::make_move_iterator(elements_.begin() + static_cast<ptrdiff_t>(s + d)));
  // With five elements, start 1, two deleted and three values given, common is 2: slots 1 and 2
  // are overwritten, the third value is inserted at 3, and the length becomes 6.
  const size_t common = std::min(d, values.size());
  std::copy(values.begin(), values.begin() + common, elements_.begin() + static_cast<ptrdiff_t>(s));
  if (d > common) {
    elements_.erase(elements_.begin() + static_cast<ptrdiff_t>(s + common),
                    elements_.begin() + static_cast<ptrdiff_t>(s + d));
  } else if (values.size() > common) {
    elements_.insert(elements_.begin() + static_cast<ptrdiff_t>(s + common), values.begin() + common, values.end());
  }
  return APMPRuntimeValue(new APMPArrayValue(std::move(removed)));
}

// An array argument is spread one level deep, holes included, without its named properties; an
// array inside it stays a single element. Other values are appended as they are, but control
// values such as break are refused.
void APMPArrayValue::concat(const APMPRuntimeValue& value, APMPExec& x) {
  if (value.isControl()) {
    x.fail(kAPMPErrArgumentKind);
    return;
  }
  if (APMPArrayValue* other = value.asArray()) {
    size_t add = other->elements_.size();
    if (elements_.size() + add > APMPExec::kMaxArrayLength) {
      x.fail(kAPMPErrBadIndex);
      return;
    }
    if (!x.chargeSlots(add)) return;
    // A vector may not insert a range of itself, so joining an array to itself goes through a
    // copy: 1, 2 becomes 1, 2, 1, 2.
    if (other == this) {
      std::vector<APMPRuntimeValue> copy = elements_;
      elements_.insert(elements_.end(), copy.begin(), copy.end());
    } else {
      elements_.insert(elements_.end(), other->elements_.begin(), other->elements_.end());
    }
    return;
  }
  if (elements_.size() + 1 > APMPExec::kMaxArrayLength) {
    x.fail(kAPMPErrBadIndex);
    return;
  }
  if (!x.chargeSlots(1)) return;
  elements_.push_back(value);
}

void APMPArrayValue::reverse(APMPExec& x) {
  if (!x.chargeWork(elements_.size())) return;
  std::reverse(elements_.begin(), elements_.end());
}

APMPRuntimeValue APMPArrayValue::removeFirstElement(APMPExec& x) {
  // The empty test must stand first, or size() - 1 would wrap around.
  if (elements_.empty() || !x.chargeWork(elements_.size() - 1)) return APMPRuntimeValue();
  APMPRuntimeValue v = std::move(elements_.front());
  elements_.erase(elements_.begin());
  return v;
}

APMPRuntimeValue APMPArrayValue::removeLastElement() {
  if (elements_.empty()) return APMPRuntimeValue();
  APMPRuntimeValue v = std::move(elements_.back());
  elements_.pop_back();
  return v;
}

// Returns the new count, or the old one on failure, so only x.failed() shows that nothing was
// added.
size_t APMPArrayValue::appendElements(APMPValueSpan values, APMPExec& x) {
  if (elements_.size() + values.size() > APMPExec::kMaxArrayLength) {
    x.fail(kAPMPErrBadIndex);
    return elements_.size();
  }
  if (!x.chargeSlots(values.size())) return elements_.size();
  elements_.insert(elements_.end(), values.begin(), values.end());
  return elements_.size();
}

size_t APMPArrayValue::prependElements(APMPValueSpan values, APMPExec& x) {
  if (elements_.size() + values.size() > APMPExec::kMaxArrayLength) {
    x.fail(kAPMPErrBadIndex);
    return elements_.size();
  }
  // The existing slots move behind the new ones.
  if (!x.chargeSlots(values.size()) || (!values.empty() && !x.chargeWork(elements_.size()))) return elements_.size();
  elements_.insert(elements_.begin(), values.begin(), values.end());
  return elements_.size();
}

double APMPArrayValue::indexOfValue(const APMPRuntimeValue& value, double from, APMPExec& x) const {
  for (size_t i = from < 0 ? 0 : static_cast<size_t>(from); i < elements_.size(); ++i) {
    if (!x.chargeWork(1)) return -1;
    if (APMPStrictEquals(elements_[i], value, x)) return static_cast<double>(i);
    // A refused charge inside the comparison also reads as unequal, so the failure is checked
    // before going on.
    if (x.failed()) return -1;
  }
  return -1;
}

double APMPArrayValue::lastIndexOfValue(const APMPRuntimeValue& value, double from, APMPExec& x) const {
  if (elements_.empty() || from < 0) return -1;
  // The first limit makes an infinite start fit the cast, the second brings it down to the last
  // slot.
  size_t start = std::min(static_cast<size_t>(std::min(from, 1e18)), elements_.size() - 1);
  // Counting down this way reaches slot 0 without wrapping the unsigned index: a start of 2 visits
  // 2, 1 and 0.
  for (size_t i = start + 1; i-- > 0;) {
    if (!x.chargeWork(1)) return -1;
    if (APMPStrictEquals(elements_[i], value, x)) return static_cast<double>(i);
    if (x.failed()) return -1;
  }
  return -1;
}

namespace {

// Orders two elements of a sort: -1, 0 or 1. Without a compare function the
// elements order by their texts, made (and decomposed when they have
// accents) once per sort in `keys`.
class SortOrder {
 public:
  // A step of the merge sort: two elements compared and one moved.
  static constexpr uint64_t kComparisonCost = 4;

  SortOrder(const std::vector<APMPRuntimeValue>& values, APMPFunctionValue* compare, APMPScope* scope, APMPExec& x)
      : values_(values), compare_(compare), scope_(scope), x_(x) {
    if (compare_) return;
    keys_.resize(values_.size());
    for (size_t i = 0; i < values_.size() && !x_.failed(); ++i) {
      const APMPRuntimeValue& v = values_[i];
      // These keep an empty key that is not read, because the comparison places them before it
      // looks at keys.
      if (v.isHole() || v.isUndefined()) continue;
      std::u16string text = v.stringValue(x_);
      if (x_.failed()) break;
      if (APMPIsPlainText(text)) {
        keys_[i] = std::move(text);
      } else if (x_.chargeWork(APMPExec::kDecomposeCost * text.size())) {
        APMPAppendDecomposed(text, &keys_[i]);
      }
    }
  }

  // Takes positions in the copied values. Undefined goes behind real values and holes behind
  // undefined, so a hole, 3, undefined and 1 sort to 1, 3, undefined and a hole; the compare
  // function is not asked about these.
  int operator()(size_t i, size_t j) {
    // Once a comparison has failed, all the others are equal.
    if (x_.failed() || !x_.chargeWork(kComparisonCost)) return 0;
    const APMPRuntimeValue& a = values_[i];
    const APMPRuntimeValue& b = values_[j];
    if (a.isHole() || b.isHole()) return a.isHole() == b.isHole() ? 0 : a.isHole() ? 1 : -1;
    if (a.isUndefined() || b.isUndefined()) return a.isUndefined() == b.isUndefined() ? 0 : a.isUndefined() ? 1 : -1;
    if (compare_) {
      APMPRuntimeValue pair[2] = {a, b};
      APMPRuntimeValue r = compare_->invoke(APMPValueSpan(pair, 2), scope_, x_);
      if (x_.failed()) return 0;
      double d = r.doubleValue(x_);
      if (x_.failed()) return 0;
      // An answer of NaN fails both tests and counts as equal.
      return d < 0 ? -1 : d > 0 ? 1 : 0;
    }
    const std::u16string& ka = keys_[i];
    const std::u16string& kb = keys_[j];
    // Eight characters of the shorter key cost one unit, so keys of 80 and 200 add 10.
    if (!x_.chargeWork(std::min(ka.size(), kb.size()) / 8)) return 0;
    // Compares 16-bit units, so "10" comes before "9" and "Z" before "a".
    int c = ka.compare(kb);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }

 private:
  const std::vector<APMPRuntimeValue>& values_;
  APMPFunctionValue* compare_;
  APMPScope* scope_;
  APMPExec& x_;
  std::vector<std::u16string> keys_;
};

}  // namespace

void APMPArrayValue::sortUsingFunction(const APMPRuntimeValue& compare, APMPScope* scope, APMPExec& x) {
  // Merge sort of positions in a private copy: whatever the compare function
  // answers or does to the array, every index stays inside the copy.
  std::vector<APMPRuntimeValue> work = elements_;
  size_t n = work.size();
  if (!x.chargeSlots(2 * n)) return;
  APMPRuntimeValue holdCompare = compare;
  SortOrder order(work, compare.asFunction(), scope, x);
  std::vector<uint32_t> at(n), buffer(n);
  for (size_t i = 0; i < n; ++i) at[i] = static_cast<uint32_t>(i);
  // Merges runs of 1, 2, 4 and so on; five elements take three passes.
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // The limits cover a short last run: with n 5, width 2 and lo 4, both mid and hi are 5 and
      // the lone element is just copied over.
      size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // The right side goes first only when the left is strictly greater, which keeps equal
        // elements in their old order.
        if (order(at[i], at[j]) > 0) buffer[k++] = at[j++];
        else buffer[k++] = at[i++];
      }
      while (i < mid) buffer[k++] = at[i++];
      while (j < hi) buffer[k++] = at[j++];
    }
    at.swap(buffer);
  }
  // The compare function may have resized the array, so only slots that still exist are written.
  // This runs after a failure too, when the positions are still a full permutation of the copy.
  size_t m = std::min(n, elements_.size());
  for (size_t i = 0; i < m; ++i) elements_[i] = work[at[i]];
}

// A field added later that holds values has to be visited here and dropped in clearReferences.
void APMPArrayValue::trace(APMPTracer& t) {
  for (const APMPRuntimeValue& e : elements_)
    if (APMPHeapObject* o = e.object()) t.visit(o);
  properties_.trace(t);
}

void APMPArrayValue::clearReferences() {
  // The elements are swapped out first and destroyed on return, so anything their release sets off
  // finds this array already empty.
  std::vector<APMPRuntimeValue> dropped;
  dropped.swap(elements_);
  properties_.clear();
}

// No conversion takes place: 1 and "1" differ in kind and are unequal. False can also mean a
// refused charge on long texts, so callers check x.failed().
bool APMPStrictEquals(const APMPRuntimeValue& a, const APMPRuntimeValue& b, APMPExec& x) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    // NaN is unequal to itself here, and 0 equals -0.
    case APMPKind::kNumber: return a.numberValue() == b.numberValue();
    case APMPKind::kBoolean: return a.boolValue() == b.boolValue();
    case APMPKind::kString: {
      if (a.object() == b.object()) return true;
      const std::u16string& ta = a.asString()->text();
      const std::u16string& tb = b.asString()->text();
      if (ta.size() != tb.size()) return false;
      if (!x.chargeWork(ta.size())) return false;
      return ta == tb;
    }
    default: return a.isSame(b);
  }
}
