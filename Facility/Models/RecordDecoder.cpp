/*
 * Turns the parser's events into writes on the caller's record. A stack of frames mirrors the
 * objects and arrays being decoded: a key selects the field, and the value after it is checked
 * against that field's kind. Wrongly typed values do not end the read; each closing container
 * hands its earliest error to its parent, until the root's becomes the result. Unknown keys and
 * mistyped containers are passed over by counting depth alone. A syntax error or a stop request
 * ends the read early.
 */
#include "Facility/Models/RecordDecoder.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <stop_token>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Facility/Models/StopPoll.h"
#include "Platform/Foundation/JsonText.h"

namespace wire {

namespace {

using json = nlohmann::json;

// An error is held until its container closes, because a later duplicate key may still cancel it.
struct SlotError {
  std::uint32_t slot;  // object: read rank of the field; array: element index
  std::string message;
};

// One container being decoded. Skipped containers get no frame, so the top frame stays the
// innermost decoded one while they pass.
struct Frame {
  bool isArray = false;
  const RecordType* type = nullptr;  // object frames
  void* record = nullptr;            // object frames
  const FieldDesc* field = nullptr;  // object: field of the current key (nullptr: unknown); array: the list field
  void* member = nullptr;            // array frames: the list member
  std::uint32_t count = 0;           // array frames: elements started
  std::uint64_t seen = 0;            // object frames: fields met, for duplicate keys
  std::vector<SlotError> errors;
};

const char* expectedName(FieldKind kind) {
  switch (kind) {
    case FieldKind::kText:
    case FieldKind::kRequiredText: return "text";
    case FieldKind::kBoolean: return "boolean";
    case FieldKind::kInteger: return "integer";
    case FieldKind::kRecord: return "object";
    case FieldKind::kTextList:
    case FieldKind::kRecordList: return "array";
  }
  return "value";
}

// Value events run their checks in a fixed order: stop, skipping, top level, array element,
// unknown key, kind. Skipping must come before the top-level check: in a reply of [1] the array is
// refused and skipped with no frame open, and the 1 would otherwise overwrite its error.
class Handler {
 public:
  Handler(const RecordType& type, void* record, std::stop_token stop)
      : rootType_(type), rootRecord_(record), stop_(std::move(stop)) {
    // There are at most 64 frames, so the stack is not reallocated during a read.
    frames_.reserve(RecordDecoder::kMaxDepth + 1);
  }

  // Type errors come last, and nesting that is too deep does not stop the parser, so a syntax
  // error found later still takes precedence over both.
  platform::Status result() const {
    if (stopped_) return platform::Status::Cancelled("reading stopped");
    if (!syntaxError_.empty()) return platform::Status::Corruption(syntaxError_);
    if (tooDeep_) {
      return platform::Status::Corruption("JSON nested deeper than " +
                                          std::to_string(RecordDecoder::kMaxDepth) + " levels");
    }
    if (!rootError_.empty()) return platform::Status::Corruption(rootError_);
    return platform::Status::OK();
  }

  // --- SAX interface ---

  bool null() {
    if (halted()) return false;
    if (passive()) return true;
    if (frames_.empty()) return topLevel("null");
    Frame& f = frames_.back();
    if (f.isArray) return element(f, "null");
    // A null is accepted for a field of any kind. A required text has no absent state, so it
    // becomes the empty string.
    if (f.field) resetField(f);
    return true;
  }

  bool boolean(bool value) {
    if (halted()) return false;
    if (passive()) return true;
    if (frames_.empty()) return topLevel("boolean");
    Frame& f = frames_.back();
    if (f.isArray) return element(f, "boolean");
    if (!f.field) return true;
    // fail returns true, so the parser carries on and a later syntax error can still be found.
    if (f.field->kind != FieldKind::kBoolean) return fail(expectedName(f.field->kind), "boolean");
    *static_cast<std::optional<bool>*>(f.field->member(f.record)) = value;
    return true;
  }

  // The parser sends integers with a minus sign here and the others to number_unsigned.
  bool number_integer(std::int64_t value) {
    if (halted()) return false;
    if (passive()) return true;
    if (frames_.empty()) return topLevel("number");
    Frame& f = frames_.back();
    if (f.isArray) return element(f, "number");
    if (!f.field) return true;
    if (f.field->kind != FieldKind::kInteger) return fail(expectedName(f.field->kind), "number");
    *static_cast<std::optional<std::int64_t>*>(f.field->member(f.record)) = value;
    return true;
  }

  bool number_unsigned(std::uint64_t value) {
    if (halted()) return false;
    if (passive()) return true;
    if (frames_.empty()) return topLevel("number");
    Frame& f = frames_.back();
    if (f.isArray) return element(f, "number");
    if (!f.field) return true;
    if (f.field->kind != FieldKind::kInteger) return fail(expectedName(f.field->kind), "number");
    // 9223372036854775807 still fits; 9223372036854775808 is refused, as the cast below would make
    // it negative.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return fail("integer", "number out of 64-bit range");
    }
    *static_cast<std::optional<std::int64_t>*>(f.field->member(f.record)) =
        static_cast<std::int64_t>(value);
    return true;
  }

  // Accepts a fraction or exponent form when its value is whole: 1e3 is stored as 1000 and 2.0 as
  // 2.
  bool number_float(double value, const std::string& text) {
    if (halted()) return false;
    if (passive()) return true;
    if (frames_.empty()) return topLevel("number");
    Frame& f = frames_.back();
    if (f.isArray) return element(f, "number");
    if (!f.field) return true;
    if (f.field->kind != FieldKind::kInteger) return fail(expectedName(f.field->kind), "number");
    // A plain integer literal lands here only when it overflowed 64 bits;
    // its rounded double may still look in range, so judge the text.
    const bool plainInteger = text.find_first_of(".eE") == std::string::npos;
    // This power of two is exact as a double, while the largest int64_t is not, so the upper bound
    // is exclusive and the lower one inclusive. Casting a double beyond them would be undefined.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (plainInteger || !std::isfinite(value) || value < -kTwo63 || value >= kTwo63) {
      return fail("integer", "number out of 64-bit range");
    }
    // 1.5 truncates to 1, differs from it and is refused rather than rounded.
    if (std::trunc(value) != value) return fail("integer", "non-integral number");
    *static_cast<std::optional<std::int64_t>*>(f.field->member(f.record)) =
        static_cast<std::int64_t>(value);
    return true;
  }

  bool string(std::string& value) {
    if (halted()) return false;
    if (passive()) return true;
    if (frames_.empty()) return topLevel("text");
    Frame& f = frames_.back();
    if (f.isArray) {
      // Counted before the kind check, so that count - 1 is already this element's index when an
      // error path is built.
      beginElement(f);
      // Array frames open only for the two list kinds, so a list that does not take text takes
      // objects.
      if (f.field->kind != FieldKind::kTextList) return fail("object", "text");
      (*static_cast<std::optional<std::vector<std::string>>*>(f.member))->push_back(std::move(value));
      return true;
    }
    if (!f.field) return true;
    void* m = f.field->member(f.record);
    switch (f.field->kind) {
      case FieldKind::kText: *static_cast<std::optional<std::string>*>(m) = std::move(value); return true;
      case FieldKind::kRequiredText: *static_cast<std::string*>(m) = std::move(value); return true;
      default: return fail(expectedName(f.field->kind), "text");
    }
  }

  bool binary(json::binary_t&) { return true; }  // not produced by the JSON parser

  bool start_object(std::size_t) {
    if (halted()) return false;
    // Must run for every container that opens, since the matching end event lowers the depth
    // again.
    if (enter()) return true;
    if (frames_.empty()) {
      if (rootSeen_) return skip();
      rootSeen_ = true;
      pushObject(rootType_, rootRecord_);
      return true;
    }
    Frame& f = frames_.back();
    if (f.isArray) {
      beginElement(f);
      if (f.field->kind != FieldKind::kRecordList) {
        // Recorded before skipping, so the message names this element; skip then passes over
        // everything up to the closing brace.
        fail("text", "object");
        return skip();
      }
      // The frames of earlier elements are closed by now, so none still points into the list if it
      // moves as it grows.
      void* element = f.field->ops->append(f.member);
      pushObject(f.field->child(), element);
      return true;
    }
    if (!f.field) return skip();
    if (f.field->kind != FieldKind::kRecord) {
      fail(expectedName(f.field->kind), "object");
      return skip();
    }
    void* nested = f.field->ops->engage(f.field->member(f.record));
    pushObject(f.field->child(), nested);
    return true;
  }

  bool key(std::string& name) {
    if (halted()) return false;
    if (passive()) return true;
    Frame& f = frames_.back();
    // An unknown name leaves the field null, and the value that follows is dropped without an
    // error.
    f.field = f.type->find(name);
    if (!f.field) return true;
    const std::size_t index = static_cast<std::size_t>(f.field - f.type->fields.data());
    // Each field takes one bit of a 64-bit mask, so the index must stay below 64.
    const std::uint64_t bit = std::uint64_t{1} << index;
    if (f.seen & bit) {
      // Duplicate key: the last one wins, so forget what the earlier one left.
      resetField(f);
      const std::uint32_t slot = f.type->readRank[index];
      // With Text given first as 5 and then as "a", the first leaves an error in Text's slot; the
      // second key removes it, and the record reads as if only "a" had been there.
      std::erase_if(f.errors, [slot](const SlotError& e) { return e.slot == slot; });
    }
    f.seen |= bit;
    return true;
  }

  bool end_object() { return !halted() && leave(); }

  bool start_array(std::size_t) {
    if (halted()) return false;
    if (enter()) return true;
    if (frames_.empty()) {
      topLevel("array");
      return skip();
    }
    Frame& f = frames_.back();
    if (f.isArray) {
      // A list directly inside a list is not supported: it counts as one wrong element and is
      // skipped whole.
      beginElement(f);
      fail(f.field->kind == FieldKind::kTextList ? "text" : "object", "array");
      return skip();
    }
    if (!f.field) return skip();
    void* m = f.field->member(f.record);
    if (f.field->kind == FieldKind::kRecordList) {
      f.field->ops->engage(m);
    } else if (f.field->kind == FieldKind::kTextList) {
      // The list becomes present before any element arrives, so [] gives an empty list while null
      // gives none.
      static_cast<std::optional<std::vector<std::string>>*>(m)->emplace();
    } else {
      fail(expectedName(f.field->kind), "array");
      return skip();
    }
    Frame a;
    a.isArray = true;
    // The parent frame keeps the same field, so a path shows the key from the parent and the index
    // from this frame.
    a.field = f.field;
    a.member = m;
    frames_.push_back(std::move(a));
    return true;
  }

  bool end_array() { return !halted() && leave(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    syntaxError_ = "not valid JSON at byte " + std::to_string(position);
    // Kept as a number so that refuseNul can tell which problem came first.
    syntaxPosition_ = position;
    if (std::string why = platform::JsonText::syntaxReason(ex.id, ex.what()); !why.empty()) syntaxError_ += ": " + why;
    return false;
  }

  // The parser stopped at a NUL byte at `position` as if the text ended
  // there: refused as any text after the value, unless reading failed
  // before it.
  void refuseNul(bool read, std::size_t position) {
    if (stopped_) return;
    // An error at byte 10 stands against a NUL at byte 30, but one at or after the NUL is
    // replaced.
    if (!read && (syntaxError_.empty() || syntaxPosition_ < position)) return;
    syntaxError_ = "not valid JSON at byte " + std::to_string(position) + ": unexpected NUL byte";
  }

 private:
  // True once the caller asked to stop.
  bool halted() { return stopped_ = stop_.stopped(); }

  // True while nothing is decoded: inside a skipped value or past the depth limit.
  bool passive() const { return tooDeep_ || skipDepth_ > 0; }

  // Opens a container; true when it is not to be decoded.
  bool enter() {
    // Skipped containers count too, so the limit also holds under unknown keys. Level 64 passes;
    // level 65 sets the flag, which is never cleared.
    if (++depth_ > RecordDecoder::kMaxDepth) tooDeep_ = true;
    if (tooDeep_) return true;
    if (skipDepth_ > 0) {
      ++skipDepth_;
      return true;
    }
    return false;
  }

  // Expects that enter has just returned false. The 1 stands for the container being opened; enter
  // and leave count those inside it until its end brings the value back to 0.
  bool skip() {
    skipDepth_ = 1;
    return true;
  }

  // Undoes one enter. Only a container that was decoded gets past the two early returns and has a
  // frame to close.
  bool leave() {
    --depth_;
    if (tooDeep_) return true;
    if (skipDepth_ > 0) {
      --skipDepth_;
      return true;
    }
    Frame& f = frames_.back();
    // Runs once the object's last key is read, even if some of its values were wrongly typed.
    if (!f.isArray && f.type->finish) f.type->finish(f.record);
    std::string error;
    if (!f.errors.empty()) {
      auto first = f.errors.begin();
      // Errors sit in the order they were met, which need not be the read order, so the lowest
      // slot has to be searched for.
      for (auto it = f.errors.begin(); it != f.errors.end(); ++it) {
        if (it->slot < first->slot) first = it;
      }
      // Moved out first, because pop_back destroys the frame that owns it.
      error = std::move(first->message);
    }
    frames_.pop_back();
    if (error.empty()) return true;
    if (frames_.empty()) {
      rootError_ = std::move(error);
      return true;
    }
    Frame& parent = frames_.back();
    if (parent.isArray) {
      // Elements arrive in rising index order, so the first error kept is already the earliest and
      // later ones can be dropped.
      if (parent.errors.empty()) parent.errors.push_back({parent.count - 1, std::move(error)});
    } else {
      addError(parent, std::move(error));
    }
    return true;
  }

  void pushObject(const RecordType& type, void* record) {
    Frame o;
    o.type = &type;
    o.record = record;
    frames_.push_back(std::move(o));
  }

  void beginElement(Frame& array) { ++array.count; }

  // A scalar where an array element must be an object or a text.
  bool element(Frame& array, const char* got) {
    beginElement(array);
    return fail(array.field->kind == FieldKind::kTextList ? "text" : "object", got);
  }

  // Handles a root that is not an object. Reading goes on, so malformed text after it is still
  // reported in preference.
  bool topLevel(const char* got) {
    rootError_ = std::string("top level: expected object, got ") + got;
    rootSeen_ = true;
    return true;
  }

  // Returns the member to its empty state. The caller must have checked that the frame's field is
  // known.
  void resetField(Frame& f) {
    void* m = f.field->member(f.record);
    switch (f.field->kind) {
      case FieldKind::kText: static_cast<std::optional<std::string>*>(m)->reset(); break;
      case FieldKind::kRequiredText: static_cast<std::string*>(m)->clear(); break;
      case FieldKind::kBoolean: static_cast<std::optional<bool>*>(m)->reset(); break;
      case FieldKind::kInteger: static_cast<std::optional<std::int64_t>*>(m)->reset(); break;
      case FieldKind::kTextList: static_cast<std::optional<std::vector<std::string>>*>(m)->reset(); break;
      case FieldKind::kRecord:
      case FieldKind::kRecordList: f.field->ops->reset(m); break;
    }
  }

  // Records a wrongly typed value at the current position of the innermost frame.
  bool fail(const char* expected, const char* got) {
    // The path is built now, since the frames that describe it are gone by the time the error is
    // reported.
    std::string message = path();
    message += ": expected ";
    message += expected;
    message += ", got ";
    message += got;
    Frame& f = frames_.back();
    if (f.isArray) {
      if (f.errors.empty()) f.errors.push_back({f.count - 1, std::move(message)});
    } else {
      addError(f, std::move(message));
    }
    return true;
  }

  static void addError(Frame& object, std::string message) {
    const std::size_t index = static_cast<std::size_t>(object.field - object.type->fields.data());
    // Slots hold the read rank, so the error that wins depends on the type's read order, not on
    // the order of keys in the JSON.
    object.errors.push_back({object.type->readRank[index], std::move(message)});
  }

  // Joins the frames from the root down. A root at BuildingList, an array with three elements
  // started and an object at Value give BuildingList, then [2], then .Value.
  std::string path() const {
    std::string p;
    for (const Frame& f : frames_) {
      if (f.isArray) {
        p += '[';
        p += std::to_string(f.count - 1);
        p += ']';
      } else if (f.field) {
        if (!p.empty()) p += '.';
        p += f.field->key;
      }
    }
    return p;
  }

  // Held by reference, so the type must outlive the handler.
  const RecordType& rootType_;
  void* rootRecord_;
  std::vector<Frame> frames_;
  // Counts open containers, skipped ones included, whereas frames_ holds just the decoded ones.
  int depth_ = 0;
  // Above zero while a value is being skipped: the number of its containers still open, itself
  // included.
  int skipDepth_ = 0;
  bool tooDeep_ = false;
  bool rootSeen_ = false;
  std::string syntaxError_;
  std::size_t syntaxPosition_ = 0;
  std::string rootError_;
  StopPoll stop_;
  bool stopped_ = false;
};

}  // namespace

platform::Status RecordDecoder::decode(const RecordType& type, std::string_view bytes, void* record,
                                      std::stop_token stop) {
  try {
    Handler handler(type, record, std::move(stop));
    const bool read = json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &handler,
                                      json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false);
    // Checked even when the parse succeeded, since the parser takes a NUL for the end of the text
    // and would ignore whatever follows it.
    if (auto nul = platform::JsonText::nulPosition(bytes)) handler.refuseNul(read, *nul);
    return handler.result();
  } catch (const std::exception& e) {
    // Only allocation failure can get here; keep it a value all the same.
    return platform::Status::Internal(std::string("decoding failed: ") + e.what());
  }
}

}  // namespace wire
