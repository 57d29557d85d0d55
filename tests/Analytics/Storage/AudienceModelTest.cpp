// Audience evaluation against a plain model of it written here from the
// rules alone: each filter evaluated on its own for every event, no answer
// shared between filters or tests, no budget of any kind, results kept as
// plain bit sets and time lists. Seeded random configurations (several
// audiences sharing conditions across plain, dynamic, sequence,
// session-scoped and property filters, patterns among them) and streams
// (events out of order and in the same second, sessions starting
// mid-stream, configurations replaced mid-stream, held, sampled and unheld
// batches, lone evaluations, bundles) go through both, and every stored
// current and previous result and every bundle entry must agree. The model
// reads the engine's bytes with its own reader: status words are field 1,
// result words field 2.
//
// FACILITY_AUDIENCE_MODEL_CONFIGS sets how many configurations run (300 by
// default); FACILITY_AUDIENCE_MODEL_SEED moves the seeds.
#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "Analytics/Protobuf/APMPBFieldAccess.h"
#include "Analytics/Storage/Audience/APMAudience.h"
#include "Platform/Foundation/Utf8.h"
#include "tests/Analytics/Storage/MeasurementDatabaseFixture.h"

namespace audience_model_test {
namespace {

// ---------------------------------------------------------------- definitions

using Value = std::variant<std::string, int64_t, double>;

// Operands stay text, as the messages carry them. Types 1 to 3 use value alone; type 4 uses
// minimum and maximum, both ends included.
struct NumberTest {
  int32_t type = 1;  // 1 less, 2 greater, 3 equal, 4 between
  std::string value, minimum, maximum;
};
// Types 1 to 5 read expression and type 6 reads list. Type 7 gives false, not none, so a
// complement turns it into true.
struct StringTest {
  int32_t type = 4;  // 1 pattern, 2 begins, 3 ends, 4 contains, 5 exact, 6 in list, 7 unknown (false)
  std::string expression;
  std::vector<std::string> list;
  bool caseSensitive = false;
};
// Evaluate looks at number first and reads string without checking it when number is absent, so
// one of the two must be set.
struct Test {
  std::string parameter;  // event parameter filters only
  std::optional<NumberTest> number;
  std::optional<StringTest> string;
  bool complement = false;
};
// Event and property filters draw their ids separately, so one of each in an audience may share an
// id, and with it the same bit in the audience's result words.
struct Filter {
  bool event = true;
  int32_t id = 0;
  std::string name;                // event or property name
  std::vector<Test> parameters;    // event filters
  std::optional<NumberTest> count;  // event filters
  Test test;                       // property filters
  bool dynamic = false, sequence = false, session = false;
};
struct Definition {
  int32_t id = 0;
  std::vector<Filter> filters;
};

// Only the fields the type uses are written: 3 and 4 for a range, 2 for the rest.
std::shared_ptr<APMPBNumberFilter> NumberMessage(const NumberTest& test) {
  auto message = std::make_shared<APMPBNumberFilter>();
  APMPBSetInt32(message.get(), 0, test.type);
  if (test.type == 4) {
    APMPBSetString(message.get(), 3, test.minimum);
    APMPBSetString(message.get(), 4, test.maximum);
  } else {
    APMPBSetString(message.get(), 2, test.value);
  }
  return message;
}

// The complement flag, case flag and parameter name are written only when they are set, so the
// engine also meets messages where those fields are absent.
std::shared_ptr<APMPBFilter> TestMessage(const Test& test) {
  auto message = std::make_shared<APMPBFilter>();
  if (test.string) {
    auto string = std::make_shared<APMPBStringFilter>();
    APMPBSetInt32(string.get(), 0, test.string->type);
    if (test.string->type == 6) {
      std::vector<APMPBObject> entries(test.string->list.begin(), test.string->list.end());
      APMPBSetArray(string.get(), 3, &entries);
    } else {
      APMPBSetString(string.get(), 1, test.string->expression);
    }
    if (test.string->caseSensitive) APMPBSetBool(string.get(), 2, true);
    APMPBSetMessage(message.get(), 0, string.get());
  }
  if (test.number) APMPBSetMessage(message.get(), 1, NumberMessage(*test.number).get());
  if (test.complement) APMPBSetBool(message.get(), 2, true);
  if (!test.parameter.empty()) APMPBSetString(message.get(), 3, test.parameter);
  return message;
}

// Event filters go to field 2 and property filters to field 1, each kind in definition order. The
// dynamic, sequence and session flags sit at 5, 6 and 7 in an event filter but at 3, 4 and 5 in a
// property filter, so the two branches cannot share their indexes.
std::shared_ptr<APMPBAudience> AudienceMessage(const Definition& definition) {
  std::vector<std::shared_ptr<APMPBEventFilter>> events;
  std::vector<std::shared_ptr<APMPBPropertyFilter>> properties;
  for (const Filter& filter : definition.filters) {
    if (filter.event) {
      auto message = std::make_shared<APMPBEventFilter>();
      APMPBSetInt32(message.get(), 0, filter.id);
      APMPBSetString(message.get(), 1, filter.name);
      std::vector<std::shared_ptr<APMPBFilter>> parameters;
      for (const Test& test : filter.parameters) parameters.push_back(TestMessage(test));
      APMPBSetMessageArray(message.get(), 2, parameters);
      if (filter.count) APMPBSetMessage(message.get(), 4, NumberMessage(*filter.count).get());
      if (filter.dynamic) APMPBSetBool(message.get(), 5, true);
      if (filter.sequence) APMPBSetBool(message.get(), 6, true);
      if (filter.session) APMPBSetBool(message.get(), 7, true);
      events.push_back(message);
    } else {
      auto message = std::make_shared<APMPBPropertyFilter>();
      APMPBSetInt32(message.get(), 0, filter.id);
      APMPBSetString(message.get(), 1, filter.name);
      APMPBSetMessage(message.get(), 2, TestMessage(filter.test).get());
      if (filter.dynamic) APMPBSetBool(message.get(), 3, true);
      if (filter.sequence) APMPBSetBool(message.get(), 4, true);
      if (filter.session) APMPBSetBool(message.get(), 5, true);
      properties.push_back(message);
    }
  }
  auto audience = std::make_shared<APMPBAudience>();
  APMPBSetInt32(audience.get(), 0, definition.id);
  APMPBSetMessageArray(audience.get(), 2, events);
  APMPBSetMessageArray(audience.get(), 1, properties);
  return audience;
}

// ---------------------------------------------------------------- comparisons

// A decimal number string: optional sign, digits with an optional point, or
// a point followed by digits.
bool IsDecimal(const std::string& text) {
  // Skips one leading sign, if there is one; a second sign stops the digit loop and fails the
  // final check.
  size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  size_t before = 0, after = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++before;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++after;
  }
  // The whole text must be used up and hold a digit on at least one side of the point: "15", "-3"
  // and ".5" pass, "-" and "." have no digit, and "1e3" stops at the e.
  return i == text.size() && (before > 0 || after > 0);
}

// Exact decimals of the few places the streams use, in millionths.
__int128 Decimal(const std::string& text) {
  // Whole and fractional digits gather apart and join as an integer, so comparisons are exact. For
  // "-2.5" whole is 2 and fraction 5, five more zeros make it 500000, and the result is -2500000.
  // The 128-bit type leaves room for a large 64-bit number times a million.
  __int128 whole = 0, fraction = 0;
  int places = 0;
  bool negative = false, point = false;
  for (char c : text) {
    if (c == '-') negative = true;
    if (c == '.') point = true;
    if (!std::isdigit(static_cast<unsigned char>(c))) continue;
    if (!point) {
      whole = whole * 10 + (c - '0');
    } else if (places < 6) {
      // Digits after the sixth place are dropped, not rounded; the operands in kNumbers have two
      // places at most.
      fraction = fraction * 10 + (c - '0');
      ++places;
    }
  }
  while (places++ < 6) fraction *= 10;
  const __int128 value = whole * 1000000 + fraction;
  return negative ? -value : value;
}

// Both sides are in millionths, so equality is exact: "2.5" and 2500000 are equal. The default
// case is the inclusive range and needs minimum not above maximum, which the generator sees to by
// swapping.
std::optional<bool> CompareDecimal(const NumberTest& test, __int128 value) {
  switch (test.type) {
    case 1: return value < Decimal(test.value);
    case 2: return value > Decimal(test.value);
    case 3: return value == Decimal(test.value);
    default: return Decimal(test.minimum) <= value && value <= Decimal(test.maximum);
  }
}

// Real values are compared as doubles and not in millionths, since converting them to a decimal
// would round them.
std::optional<bool> CompareDouble(const NumberTest& test, double value) {
  const double operand = std::strtod(test.value.c_str(), nullptr);
  switch (test.type) {
    case 1: return value < operand;
    case 2: return value > operand;
    // Equality allows for rounding in the last place. The bounds move two representable steps out
    // and are themselves excluded, so the operand and its direct neighbour on each side count as
    // equal.
    case 3: {
      double low = operand, high = operand;
      for (int i = 0; i < 2; ++i) {
        low = std::nextafter(low, -INFINITY);
        high = std::nextafter(high, INFINITY);
      }
      return low < value && value < high;
    }
    default:
      return std::strtod(test.minimum.c_str(), nullptr) <= value && value <= std::strtod(test.maximum.c_str(), nullptr);
  }
}

// Folding can lengthen a text, as when one sharp s becomes two letters, so the buffer has three
// units for each unit of input and one more. The final resize cuts it back to the length ICU
// reports.
std::u16string Fold(const std::u16string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::u16string out(text.size() * 3 + 1, u'\0');
  const int32_t length = u_strFoldCase(out.data(), static_cast<int32_t>(out.size()), text.data(),
                                       static_cast<int32_t>(text.size()), U_FOLD_CASE_DEFAULT, &status);
  out.resize(static_cast<size_t>(std::max(length, 0)));
  return out;
}

// For types 2 to 6 the text and the operand pass through the same folding unless the test is
// case-sensitive, so "Red Shoe" and "red shoe" compare equal.
std::optional<bool> MatchString(const StringTest& test, const std::string& value) {
  const std::u16string text = platform::Utf8::toUtf16(value);
  auto form = [&](const std::string& s) {
    const std::u16string u = platform::Utf8::toUtf16(s);
    return test.caseSensitive ? u : Fold(u);
  };
  const std::u16string subject = test.caseSensitive ? text : Fold(text);
  switch (test.type) {
    // A pattern runs on the unfolded text and leaves case to ICU's own flag. Folding its source
    // could change what it means, since \B and \b are different conditions.
    case 1: {
      UErrorCode status = U_ZERO_ERROR;
      UParseError parse;
      const std::u16string source = platform::Utf8::toUtf16(test.expression);
      std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
          icu::UnicodeString(source.data(), static_cast<int32_t>(source.size())),
          test.caseSensitive ? 0 : UREGEX_CASE_INSENSITIVE, parse, status));
      // A pattern that does not compile gives no answer rather than false, so a complement cannot
      // turn it into true.
      if (U_FAILURE(status)) return std::nullopt;
      // The matcher refers to this string without copying it, so it has to be a named object that
      // lives until the search is done.
      const icu::UnicodeString input(text.data(), static_cast<int32_t>(text.size()));
      std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
      // The search accepts a match anywhere in the text: "x1" is found in "x12".
      const bool found = matcher->find(status);
      if (U_FAILURE(status)) return std::nullopt;
      return found;
    }
    case 2: return subject.starts_with(form(test.expression));
    case 3: return subject.ends_with(form(test.expression));
    case 4: return subject.find(form(test.expression)) != std::u16string::npos;
    case 5: return subject == form(test.expression);
    case 6:
      return std::any_of(test.list.begin(), test.list.end(), [&](const std::string& entry) { return subject == form(entry); });
    default: return false;
  }
}

// A generic filter against a value; property: a numeric text may meet a number test.
std::optional<bool> Evaluate(const Test& test, const Value& value) {
  // Stays empty unless a branch below fills it. Text that is no decimal, an infinite or NaN real,
  // and a number against a string test all end without an answer.
  std::optional<bool> answer;
  if (test.number) {
    if (const auto* text = std::get_if<std::string>(&value)) {
      if (IsDecimal(*text)) answer = CompareDecimal(*test.number, Decimal(*text));
    } else if (const auto* real = std::get_if<double>(&value)) {
      if (std::isfinite(*real)) answer = CompareDouble(*test.number, *real);
    } else {
      // The cast comes before the multiplication, so scaling to millionths is done in 128 bits and
      // cannot overflow the 64-bit value.
      answer = CompareDecimal(*test.number, static_cast<__int128>(std::get<int64_t>(value)) * 1000000);
    }
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    answer = MatchString(*test.string, *text);
  }
  // Only an existing answer is inverted; none stays none.
  if (answer && test.complement) answer = !*answer;
  return answer;
}

// Kept for each event name by runStream. A session start sets session back to 0, while lifetime
// runs on for the whole stream.
struct Counts {
  int32_t lifetime = 0, session = 0;
};

// The count is tested first, then the parameters in their order, and the first condition that is
// not true decides. Its answer is returned as it is, so a false before a missing parameter gives
// false, and the reverse order gives none.
std::optional<bool> EvaluateEvent(const Filter& filter, const std::map<std::string, Value>& parameters,
                                  const Counts& counts) {
  if (!filter.count && filter.parameters.empty()) return true;
  if (filter.count) {
    auto answer = CompareDecimal(*filter.count,
                                 static_cast<__int128>(filter.session ? counts.session : counts.lifetime) * 1000000);
    if (!answer || !*answer) return answer;
  }
  for (const Test& test : filter.parameters) {
    auto parameter = parameters.find(test.parameter);
    if (parameter == parameters.end()) return std::nullopt;
    // Must come before Evaluate, which would compare a text such as "15" with a number test. That
    // is right for properties, but an event parameter holding text needs a string test.
    if (std::holds_alternative<std::string>(parameter->second) && !test.string) return std::nullopt;
    auto answer = Evaluate(test, parameter->second);
    if (!answer || !*answer) return answer;
  }
  return true;
}

// ---------------------------------------------------------------- results

struct Result {
  // A filter's id picks word id / 64 and bit id % 64; id 70 would be bit 6 of word 1. A status bit
  // says that the filter has been evaluated, and the same bit in results gives its answer.
  // Equality is strict: the number of words and the order of the sequence entries count too.
  std::vector<uint64_t> status, results;
  std::map<int32_t, int64_t> dynamic;
  std::vector<std::pair<int32_t, std::vector<int64_t>>> sequence;  // in wire order
  bool operator==(const Result&) const = default;
};
// previous stays empty until a bundle or a session start fills it, and its absence is what marks
// an audience as new in a bundle.
struct Stored {
  Result current;
  std::optional<Result> previous;
  bool operator==(const Stored&) const = default;
};

std::string Describe(const Result& result) {
  std::ostringstream out;
  out << "status";
  for (uint64_t word : result.status) out << " " << word;
  out << "; results";
  for (uint64_t word : result.results) out << " " << word;
  out << "; dynamic";
  for (const auto& [id, time] : result.dynamic) out << " " << id << "@" << time;
  out << "; sequence";
  for (const auto& [id, times] : result.sequence) {
    out << " " << id << ":[";
    for (int64_t time : times) out << time << ",";
    out << "]";
  }
  return out.str();
}

std::string Describe(const Stored* stored) {
  if (stored == nullptr) return "none";
  return "current {" + Describe(stored->current) + "} previous {" +
         (stored->previous ? Describe(*stored->previous) : std::string("none")) + "}";
}

// The wire form, read field by field.
struct Reader {
  // Points into bytes owned by the caller, which must outlive the reader. Once ok turns false it
  // stays so, and the walk over the fields ends.
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;

  // Each byte gives seven bits, lowest group first, and a set high bit says that another byte
  // follows. The bytes 0x96 0x01 give 22 + 128 = 150. Input that ends too early, or runs past ten
  // bytes, clears ok and returns 0.
  uint64_t varint() {
    uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p >= end) break;
      const uint8_t byte = *p++;
      value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    ok = false;
    return 0;
  }
  // Calls field(number, wire type, reader of a length-delimited body or the
  // varint's value).
  template <class Field>
  void fields(Field&& field) {
    while (ok && p < end) {
      const uint64_t key = varint();
      // The key holds the field number above the three bits of the wire type: 0x12 is 18, so field
      // 2 with type 2.
      const uint32_t number = static_cast<uint32_t>(key >> 3), type = static_cast<uint32_t>(key & 7);
      if (type == 0) {
        // A plain varint has no body, so the reader passed along is empty, whichever argument is
        // evaluated first.
        field(number, type, varint(), Reader{p, p});
      } else if (type == 2) {
        const uint64_t size = varint();
        // The size is checked against the bytes that remain before any pointer is formed from it,
        // so a body cannot reach past the end.
        if (size > static_cast<uint64_t>(end - p)) {
          ok = false;
          return;
        }
        field(number, type, size, Reader{p, p + size});
        // The body reader was a copy, so the outer position moves on by the full size however much
        // of the body the callback read.
        p += size;
      } else {
        // Fixed-width types are not expected in these messages, and one of them makes the input
        // count as unreadable.
        ok = false;
      }
    }
  }
};

// Takes both encodings of a repeated number: a single varint adds one element, and a
// length-delimited body is a packed run read to its end.
void Repeated(std::vector<uint64_t>& out, uint32_t type, uint64_t value, Reader body) {
  if (type == 0) {
    out.push_back(value);
    return;
  }
  while (body.ok && body.p < body.end) out.push_back(body.varint());
}

std::optional<Result> ReadResult(const uint8_t* data, size_t size) {
  Result result;
  Reader reader{data, data + size};
  reader.fields([&](uint32_t number, uint32_t type, uint64_t value, Reader body) {
    if (number == 1) Repeated(result.status, type, value, body);
    if (number == 2) Repeated(result.results, type, value, body);
    // Fields 3 and 4 hold nested entries with a filter id in field 1 and times in field 2. A
    // dynamic entry keeps only its last time, while a sequence entry keeps the whole list.
    if (number == 3 || number == 4) {
      int32_t id = 0;
      std::vector<uint64_t> times;
      body.fields([&](uint32_t inner, uint32_t innerType, uint64_t innerValue, Reader innerBody) {
        if (inner == 1) id = static_cast<int32_t>(innerValue);
        if (inner == 2) Repeated(times, innerType, innerValue, innerBody);
      });
      if (number == 3) {
        result.dynamic[id] = times.empty() ? 0 : static_cast<int64_t>(times.back());
      } else {
        // Appended in the order read and not gathered in a map, so the comparison with the model
        // covers the engine's order of entries as well.
        result.sequence.emplace_back(id, std::vector<int64_t>(times.begin(), times.end()));
      }
    }
  });
  if (!reader.ok) return std::nullopt;
  return result;
}

std::optional<Result> ReadResult(const platform::Bytes& bytes) { return ReadResult(bytes.data(), bytes.size()); }

// The id starts at -1, which no generated audience has, so an entry without an id cannot pass for
// audience 0. The optional flag keeps an absent one apart from false.
struct Leaf {
  int32_t audienceID = -1;
  std::optional<Result> current, previous;
  std::optional<bool> newAudience;
  bool operator==(const Leaf&) const = default;
};

std::string Describe(const Leaf& leaf) {
  return "audience " + std::to_string(leaf.audienceID) + " current {" +
         (leaf.current ? Describe(*leaf.current) : "none") + "} previous {" +
         (leaf.previous ? Describe(*leaf.previous) : "none") + "} new " +
         (leaf.newAudience ? std::to_string(*leaf.newAudience) : "none");
}

// The nested results keep their wire form until ReadResult parses them from the body's range. A
// current result that cannot be read stays empty and so differs from the model, whose entries have
// one.
Leaf ReadLeaf(const platform::Bytes& bytes) {
  Leaf leaf;
  Reader reader{bytes.data(), bytes.data() + bytes.size()};
  reader.fields([&](uint32_t number, uint32_t, uint64_t value, Reader body) {
    if (number == 1) leaf.audienceID = static_cast<int32_t>(value);
    if (number == 2) leaf.current = ReadResult(body.p, static_cast<size_t>(body.end - body.p));
    if (number == 3) leaf.previous = ReadResult(body.p, static_cast<size_t>(body.end - body.p));
    if (number == 4) leaf.newAudience = value != 0;
  });
  return leaf;
}

// ---------------------------------------------------------------- the model

bool IsTrue(const Result& result, int32_t id) {
  // Both bits must be set. A word beyond the end of either list means that the filter was not
  // evaluated, which counts as not true.
  const size_t word = static_cast<size_t>(id) / 64;
  const uint64_t bit = uint64_t{1} << (id % 64);
  return word < result.status.size() && word < result.results.size() && (result.status[word] & bit) &&
         (result.results[word] & bit);
}

// The timestamps of one batch.
struct Cache {
  // Times stay doubles while a batch runs and are cut to whole seconds only when written into a
  // result. One cache serves one batch, so the times of its events gather here by audience and
  // filter.
  std::map<int32_t, std::map<int32_t, double>> dynamic;
  std::map<int32_t, std::map<int32_t, std::vector<double>>> sequence;

  // Loads an audience's stored times when the batch first touches it. Later calls find the entry
  // and leave it alone, since loading again would lose the times added in between.
  void populate(int32_t audience, const Stored* stored) {
    if (!dynamic.contains(audience)) {
      auto& entries = dynamic[audience];
      if (stored) {
        for (const auto& [id, time] : stored->current.dynamic) entries[id] = static_cast<double>(time);
      }
    }
    if (!sequence.contains(audience)) {
      auto& entries = sequence[audience];
      if (stored) {
        for (const auto& [id, times] : stored->current.sequence) {
          // Only the last stored time starts the new list: stored times 5 and 8 leave a batch
          // beginning with 8, and a new time 12 makes it 8 and 12.
          if (!times.empty()) entries[id] = {static_cast<double>(times.back())};
        }
      }
    }
  }
  void add(int32_t audience, const Filter& filter, double time) {
    // The sequence flag goes first, so a filter that is also dynamic or session-scoped records a
    // sequence only. A filter with none of the three flags records no time.
    if (filter.sequence) {
      auto& list = sequence[audience][filter.id];
      if (!filter.event) {
        // A property filter keeps just the time of the latest true evaluation. An event filter
        // appends, unless the last time added falls in the same whole second: 100.25 followed by
        // 100.75 leaves one entry.
        list = {time};
      } else if (list.empty() || static_cast<int64_t>(list.back()) != static_cast<int64_t>(time)) {
        list.push_back(time);
      }
    } else if (filter.dynamic || filter.session) {
      // Keeps the greatest time, so an event that arrives late does not move it back.
      auto& entry = dynamic[audience].try_emplace(filter.id, 0.0).first->second;
      if (time > entry) entry = time;
    }
  }
};

// Holds the configuration in force and the results by audience id. The ordered map matters: bundle
// walks it, so its entries come out by ascending id.
struct Model {
  std::vector<Definition> definitions;
  std::map<int32_t, Stored> stored;
  int32_t maxResults = 200;

  // The audience's stored results, null when none: read in place, as the
  // checks after every operation and each filter's evaluation only read them.
  const Stored* find(int32_t audience) const {
    auto it = stored.find(audience);
    return it == stored.end() ? nullptr : &it->second;
  }

  // Writes one filter's answer and rebuilds both time lists of the audience from the cache. The
  // cache must have been populated for this audience first, or the at() calls throw.
  static void write(Result& result, int32_t id, bool value, const Cache& cache, int32_t audience) {
    const size_t word = static_cast<size_t>(id) / 64;
    const uint64_t bit = uint64_t{1} << (id % 64);
    // The words grow just far enough to hold the bit, because their number is part of the
    // comparison with the engine.
    if (result.status.size() <= word) result.status.resize(word + 1, 0);
    if (result.results.size() <= word) result.results.resize(word + 1, 0);
    result.status[word] |= bit;
    result.results[word] = value ? result.results[word] | bit : result.results[word] & ~bit;
    result.dynamic.clear();
    for (const auto& [filter, time] : cache.dynamic.at(audience)) result.dynamic[filter] = static_cast<int64_t>(time);
    result.sequence.clear();
    for (const auto& [filter, times] : cache.sequence.at(audience)) {
      std::vector<int64_t> whole;
      for (double time : times) whole.push_back(static_cast<int64_t>(time));
      // Events may arrive out of order, so the list is sorted here; the cache itself keeps the
      // order of arrival.
      std::sort(whole.begin(), whole.end());
      result.sequence.emplace_back(filter, whole);
    }
  }

  // One event or one property, every filter that names it on its own.
  void evaluate(bool event, const std::string& name, const std::map<std::string, Value>& parameters,
                const Value* property, const Counts& counts, double time, Cache& cache) {
    // Changes gather here and reach stored only after the last filter, so one event updates an
    // audience's stored results once.
    std::map<int32_t, Stored> updated;
    for (const Definition& definition : definitions) {
      for (const Filter& filter : definition.filters) {
        if (filter.event != event || filter.name != name) continue;
        const auto kept = updated.find(definition.id);
        // A later filter of the same audience starts from what an earlier one just wrote. Starting
        // from stored again would lose the earlier filter's bits.
        const Stored* current = kept != updated.end() ? &kept->second : find(definition.id);
        const bool wasTrue = current && IsTrue(current->current, filter.id);
        // A plain filter that has once been true stays true and is not asked again. The flagged
        // kinds are, since a new match can add a time and a property may change the answer.
        if (wasTrue && !filter.dynamic && !filter.sequence && !filter.session) continue;
        auto answer = event ? EvaluateEvent(filter, parameters, counts) : Evaluate(filter.test, *property);
        // Without an answer nothing is written: the status bit and any earlier result stay as they
        // were.
        if (!answer) continue;
        cache.populate(definition.id, find(definition.id));
        if (*answer) cache.add(definition.id, filter, time);
        // For events a true answer sticks, so true followed by false stays true. For properties it
        // sticks too, unless the filter is dynamic and not session-scoped, when the newest answer
        // replaces it.
        const bool value = event ? *answer || wasTrue : *answer || (filter.dynamic && !filter.session ? false : wasTrue);
        Stored next = current != nullptr ? *current : Stored{};
        write(next.current, filter.id, value, cache, definition.id);
        updated[definition.id] = std::move(next);
      }
    }
    for (auto& [id, result] : updated) stored[id] = std::move(result);
  }

  std::vector<Leaf> bundle() {
    std::vector<Leaf> leaves;
    for (auto& [id, result] : stored) {
      // An audience whose status bits are all clear has nothing evaluated to report and is left as
      // it is.
      if (std::none_of(result.current.status.begin(), result.current.status.end(), [](uint64_t w) { return w != 0; })) {
        continue;
      }
      Leaf leaf{id, result.current, std::nullopt, !result.previous};
      // Copied before any cut below, because the uncut result becomes the next previous.
      const Result read = result.current;
      // Nothing has changed since the last bundle, so the entry carries no previous. If the first
      // sequence holds two or more times, only its last one is kept: 3, 5, 9 becomes 9. Later
      // sequences are left whole.
      if (result.previous && *result.previous == result.current) {
        auto& sequence = leaf.current->sequence;
        if (!sequence.empty() && sequence.front().second.size() >= 2) {
          sequence.front().second = {sequence.front().second.back()};
        }
      } else if (result.previous) {
        leaf.previous = result.previous;
      }
      // The cut form becomes current while previous keeps the uncut one. After 3, 5, 9 was cut to
      // 9 the two differ, so the next bundle sends previous even if no event came between, and
      // from then on they are equal.
      result.current = *leaf.current;
      result.previous = read;
      leaves.push_back(leaf);
    }
    return leaves;
  }

  // Drops the results of the session-scoped filters in the present configuration. An audience
  // without such a filter is not touched, and its previous result stays too.
  void startSession() {
    std::map<int32_t, std::set<int32_t>> scoped;
    for (const Definition& definition : definitions) {
      for (const Filter& filter : definition.filters) {
        if (filter.session) scoped[definition.id].insert(filter.id);
      }
    }
    for (const auto& [id, filters] : scoped) {
      auto it = stored.find(id);
      if (it == stored.end()) continue;
      Result cleared = it->second.current;
      for (int32_t filter : filters) {
        const size_t word = static_cast<size_t>(filter) / 64;
        const uint64_t bit = uint64_t{1} << (filter % 64);
        if (word < cleared.status.size()) cleared.status[word] &= ~bit;
        if (word < cleared.results.size()) cleared.results[word] &= ~bit;
        // Times go along with the bits. If an event and a property filter share the id, clearing
        // it for one clears it for both, as they share the entry.
        cleared.dynamic.erase(filter);
        std::erase_if(cleared.sequence, [&](const auto& entry) { return entry.first == filter; });
      }
      // With no evaluated filter left the whole entry goes, previous included, so the audience
      // counts as new the next time it is bundled.
      if (std::none_of(cleared.status.begin(), cleared.status.end(), [](uint64_t w) { return w != 0; })) {
        stored.erase(it);
      } else {
        // The order matters: previous takes the result from before the clearing, and only then is
        // current replaced.
        it->second.previous = it->second.current;
        it->second.current = cleared;
      }
    }
  }

  // Results are pruned only when more than maxResults are stored, and then only for audiences that
  // neither the old nor the new configuration names. With a limit of 2 and audiences 1, 2 and 3
  // stored, going from a configuration of 2 to one of 3 drops 1 alone. The definitions are
  // replaced last because the old ones are read here.
  void configure(std::vector<Definition> next) {
    if (static_cast<int32_t>(stored.size()) > maxResults) {
      std::set<int32_t> kept;
      for (const auto& definition : definitions) kept.insert(definition.id);
      for (const auto& definition : next) kept.insert(definition.id);
      std::erase_if(stored, [&](const auto& entry) { return !kept.contains(entry.first); });
    }
    definitions = std::move(next);
  }
};

// ---------------------------------------------------------------- streams

const std::vector<std::string> kEvents = {"shop_a", "shop_b", "shop_c"};
const std::vector<std::string> kProperties = {"trait_u", "trait_v"};
const std::vector<std::string> kParameters = {"pa", "pb", "pc"};
// Includes pairs that differ only in case, accented letters, decimal texts, and "1e3", which looks
// like a number but is refused as a decimal.
const std::vector<std::string> kTexts = {"red shoe", "Red Shoe", "blue", "x1", "x12", "abc", "ABCabc", "shoe",
                                         "éte", "ÉTÉ", "15", "2.5", "-3", "1e3", "", "zzz", "a-b-c", "x0 x1 x2"};
const std::vector<std::string> kPatterns = {"x[0-9]", "^a", "b+", "(ab|ba)", "[aeiou]{2}", "z$", "shoe",
                                            "^[0-9.]+$", "R.d", "c\\b", "x1", "x2", "-", "é", "^$"};
// Two decimal places at most, which Decimal holds exactly in its six.
const std::vector<std::string> kNumbers = {"0", "1", "2", "3", "5", "10", "15", "-3", "2.5", "0.25", ".5", "100"};

// All random choices of a stream come from this one engine in call order, so a seed repeats its
// stream. Adding, removing or moving a draw changes what follows it for the same seed.
class Generator {
 public:
  explicit Generator(uint32_t seed) : random_(seed) {}

  // Gives 0 to n - 1, so n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  template <class T>
  const T& any(const std::vector<T>& items) {
    return items[static_cast<size_t>(pick(static_cast<int>(items.size())))];
  }

  NumberTest number() {
    NumberTest test;
    test.type = 1 + pick(4);
    test.value = any(kNumbers);
    test.minimum = any(kNumbers);
    test.maximum = any(kNumbers);
    // Compared as numbers and not as text, where "15" would sort before "2.5". Without the swap
    // many ranges would be empty and match nothing.
    if (test.type == 4 && Decimal(test.minimum) > Decimal(test.maximum)) std::swap(test.minimum, test.maximum);
    return test;
  }

  Test test(const std::string& parameter, bool patterns) {
    Test test;
    test.parameter = parameter;
    if (chance(0.25)) {
      test.number = number();
    } else {
      StringTest string;
      // With patterns allowed, kinds 0, 7 and 8 of the nine become type 1, so about a third of the
      // string tests are patterns. Kinds 1 to 6 give types 2 to 7.
      const int kind = pick(patterns ? 9 : 7);
      string.type = kind >= 7 ? 1 : 1 + kind;
      if (string.type == 1 && !patterns) string.type = 4;
      string.expression = string.type == 1 ? any(kPatterns) : any(kTexts);
      if (string.type == 6) {
        for (int i = 0, n = 1 + pick(3); i < n; ++i) string.list.push_back(any(kTexts));
      }
      if (chance(0.03)) string.type = 7;
      string.caseSensitive = chance(0.2);
      test.string = string;
    }
    test.complement = chance(0.15);
    return test;
  }

  // A configuration: audiences whose filters repeat conditions of a shared
  // pool, so that filters and tests are asked alike by several of them.
  std::vector<Definition> configuration() {
    // A pattern-heavy configuration has 12 to 17 audiences of one or two filters, whose event
    // filters name the same event and start with a pattern on the same parameter, so that one
    // value meets many patterns.
    const bool patternHeavy = chance(0.3);
    std::vector<Test> pool, propertyPool;
    for (int i = 0; i < 6; ++i) pool.push_back(test(any(kParameters), true));
    for (int i = 0; i < 3; ++i) propertyPool.push_back(test("", true));
    std::vector<Definition> definitions;
    std::set<int32_t> ids;
    // The count stays below the ids to choose from, at most 17 of 24 or 8 of 12, so the loop that
    // skips used ids can finish.
    const int count = patternHeavy ? 12 + pick(6) : 1 + pick(8);
    while (static_cast<int>(definitions.size()) < count) {
      const int32_t id = pick(patternHeavy ? 24 : 12);
      if (!ids.insert(id).second) continue;
      Definition definition{id, {}};
      std::set<int32_t> eventIDs, propertyIDs;
      const int filters = patternHeavy ? 1 + pick(2) : 1 + pick(5);
      for (int f = 0; f < filters; ++f) {
        Filter filter;
        filter.event = chance(0.75);
        // Ids are unique within each kind only. At most five filters draw from ten ids, so the
        // retry below finds a free one.
        auto& used = filter.event ? eventIDs : propertyIDs;
        do filter.id = pick(10);
        while (!used.insert(filter.id).second);
        filter.dynamic = chance(0.35);
        filter.sequence = chance(0.3);
        filter.session = chance(0.25);
        if (filter.event) {
          filter.name = patternHeavy ? kEvents[0] : any(kEvents);
          if (patternHeavy) {
            // One of forty patterns, "x0" to "x39", which the token texts made by value() can
            // match.
            StringTest own{1, "x" + std::to_string(pick(40)), {}, false};
            filter.parameters.push_back(Test{kParameters[0], std::nullopt, own, false});
          }
          for (int p = 0, n = pick(4); p < n; ++p) {
            // Tests from the shared pool recur word for word across filters and audiences, which
            // is where an engine that shares answers could go wrong.
            filter.parameters.push_back(chance(0.6) ? any(pool) : test(any(kParameters), true));
          }
          if (chance(0.2)) {
            filter.count = number();
            // Replaces the operands with small whole numbers near the counts a stream reaches. The
            // minimum is 0 to 2 and the maximum 3 to 6, so the range stays in order.
            filter.count->value = std::to_string(pick(6));
            filter.count->minimum = std::to_string(pick(3));
            filter.count->maximum = std::to_string(3 + pick(4));
          }
        } else {
          filter.name = any(kProperties);
          filter.test = chance(0.5) ? any(propertyPool) : test("", true);
        }
        definition.filters.push_back(filter);
      }
      definitions.push_back(definition);
    }
    return definitions;
  }

  Value value() {
    switch (pick(6)) {
      case 0: return static_cast<int64_t>(pick(21) - 5);
      // Quarters from -2.5 to 7.5, which a double holds exactly.
      case 1: return static_cast<double>(pick(41) - 10) / 4;
      case 2: {
        std::string text;
        for (int i = 0, n = 1 + pick(4); i < n; ++i) text += "x" + std::to_string(pick(40)) + " ";
        // The closing number, one of a thousand, makes most of these texts new to the engine,
        // while their x tokens come from the small set the patterns ask for.
        return text + std::to_string(pick(1000));
      }
      default: return any(kTexts);
    }
  }

  std::map<std::string, Value> parameters() {
    std::map<std::string, Value> out;
    for (const auto& name : kParameters) {
      // About one parameter in five is missing, which leads to filters with no answer.
      if (chance(0.8)) out[name] = value();
    }
    return out;
  }

  // Mostly forward, sometimes back or within the same second.
  double nextTime(double& clock) {
    // Two steps in ten go back by 0.5 to 4.5 seconds and two more land 0 to 0.75 seconds ahead.
    // Only the remaining ones move the clock, by 1 to 3 seconds, so the earlier two kinds do not
    // shift what follows.
    const int step = pick(10);
    if (step < 2) return clock - pick(5) - 0.5;
    if (step < 4) return clock + 0.25 * pick(4);
    clock += 1 + pick(3);
    return clock;
  }

 private:
  std::mt19937 random_;
};

// An unset or empty variable gives the fallback. Text that does not start with a number reads as
// 0, which as a configuration count means that no stream runs.
int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

// The visit builds the value from the type it holds, so an integer stays an integer and a real a
// real; the two follow different comparison rules.
APMValue EngineValue(const Value& value) {
  return std::visit([](const auto& v) { return APMValue(v); }, value);
}

APMEvent::Parameters EngineParameters(const std::map<std::string, Value>& parameters) {
  APMEvent::Parameters out;
  for (const auto& parameter : parameters) out.emplace(parameter.first, EngineValue(parameter.second));
  return out;
}

// Runs the engine and the model side by side through the same operations and reports the first
// difference as text, so one assertion in the test can show it together with the seed.
class AudienceModelTest : public MeasurementDatabaseFixture {
 protected:
  // What the engine stored, read as the model reads it.
  std::map<int32_t, Stored> engineStored() {
    std::map<int32_t, Stored> out;
    auto all = database_->audienceResults().allFilterResults(nullptr);
    EXPECT_TRUE(all);
    for (const auto& [id, result] : all.value_or(std::map<int32_t, APMFilterResult>{})) {
      Stored stored;
      auto current = ReadResult(result.currentResults());
      EXPECT_TRUE(current) << "audience " << id;
      stored.current = std::move(current).value_or(Result{});
      // Set only when the engine stored one, so a missing previous result is compared as missing
      // and not as an empty result.
      if (result.previousResults()) stored.previous = ReadResult(*result.previousResults());
      out[id] = std::move(stored);
    }
    return out;
  }

  // Empty when the engine's stored results are the model's, else what differs.
  std::string storedDifference(const Model& model) {
    const auto engine = engineStored();
    // The ids of both sides are joined, so an audience stored by only one of them shows up as a
    // difference.
    std::set<int32_t> ids;
    for (const auto& [id, stored] : engine) ids.insert(id);
    for (const auto& [id, stored] : model.stored) ids.insert(id);
    std::string out;
    for (int32_t id : ids) {
      auto e = engine.find(id);
      const Stored* engineResult = e == engine.end() ? nullptr : &e->second;
      const Stored* modelResult = model.find(id);
      // When one side has no entry the pointers themselves are compared: one null and one not are
      // unequal. Only two present results are compared by content.
      const bool same = engineResult != nullptr && modelResult != nullptr ? *engineResult == *modelResult
                                                                            : engineResult == modelResult;
      if (!same) {
        out += "audience " + std::to_string(id) + "\n  engine " + Describe(engineResult) + "\n  model  " +
               Describe(modelResult) + "\n";
      }
    }
    return out;
  }

  static std::string leafDifference(const std::optional<APMAudience::LeafResults>& leaves,
                                    const std::vector<Leaf>& expected) {
    if (!leaves) return "the engine made no bundle entries";
    std::vector<Leaf> engine;
    for (const auto& leaf : *leaves) engine.push_back(ReadLeaf(*leaf->protoBuffer()));
    // Compares the lists in order, so the engine must give its entries by ascending audience id as
    // the model does.
    if (engine == expected) return "";
    std::string out = "bundle entries differ\n engine:\n";
    for (const Leaf& leaf : engine) out += "  " + Describe(leaf) + "\n";
    out += " model:\n";
    for (const Leaf& leaf : expected) out += "  " + Describe(leaf) + "\n";
    return out;
  }

  // One stream: configurations replaced one after another, each followed by
  // a run of operations; the first difference ends the stream.
  std::string runStream(uint32_t seed, int configurations) {
    // Returns an empty text when engine and model agree to the end. Counts, clock and set
    // properties live across configurations, so results built under one configuration meet the
    // filters of the next.
    Generator g(seed);
    Model model;
    // About three streams in ten get a limit of 2 to 7, low enough for results to be pruned when
    // the configuration changes; 200 is never reached with ids below 24.
    model.maxResults = g.chance(0.3) ? 2 + g.pick(6) : 200;
    config_->setConfiguredSettings({{"measurement.audience.filter_result_max_count", std::to_string(model.maxResults)}});
    APMAudience audience(database_);
    std::map<std::string, Counts> counts;
    double clock = kFixtureNow;
    std::map<std::string, std::pair<Value, double>> properties;  // set values, for re-evaluation
    for (int c = 0; c < configurations; ++c) {
      auto definitions = g.configuration();
      std::vector<std::shared_ptr<APMPBAudience>> messages;
      for (const auto& definition : definitions) messages.push_back(AudienceMessage(definition));
      if (!audience.updateAudiences(messages)) return "configuration " + std::to_string(c) + " was refused";
      model.configure(definitions);
      std::string where = "configuration " + std::to_string(c);
      if (auto difference = storedDifference(model); !difference.empty()) return where + " stored:\n" + difference;

      auto event = [&](Cache& cache, APMAudienceTimestampsCache* engineCache) {
        const std::string& name = g.chance(0.8) ? kEvents[0] : g.any(kEvents);
        const auto parameters = g.parameters();
        const double time = g.nextTime(clock);
        Counts& count = counts[name];
        // Counted before the evaluation, so an event is part of its own count: the first one of a
        // name is tested as 1. The model and the aggregates given to the engine use the same
        // numbers.
        ++count.lifetime;
        ++count.session;
        auto aggregates = APMEventAggregates::initWithName(name, count.lifetime, 1, count.session, time);
        if (!aggregates) return false;
        model.evaluate(true, name, parameters, nullptr, count, time, cache);
        return audience.evaluateFiltersForEventName(name, EngineParameters(parameters), &*aggregates, time,
                                                    engineCache);
      };
      auto property = [&](Cache& cache, APMAudienceTimestampsCache* engineCache) {
        const std::string& name = g.any(kProperties);
        const Value value = g.value();
        const double time = g.nextTime(clock);
        auto attribute = APMUserAttribute::initWithOrigin("app", name, EngineValue(value), time);
        if (!attribute) return true;  // a value no property can hold (an empty text)
        // Kept only after the attribute was accepted, because a session start later evaluates
        // these values again with the time at which they were set.
        properties.insert_or_assign(name, std::make_pair(value, time));
        model.evaluate(false, name, {}, &value, Counts{}, time, cache);
        return audience.evaluateFiltersForUserProperty(*attribute, engineCache, time);
      };

      for (int op = 0, ops = 6 + g.pick(10); op < ops; ++op) {
        where = "configuration " + std::to_string(c) + " operation " + std::to_string(op);
        const int kind = g.pick(10);
        // Half of the operations are batches: 0 to 2 are held and bundled, 3 is held and saved
        // without a bundle, and 4 runs on the cache without holding.
        if (kind <= 4) {
          // A batch: held and bundled, held and sampled away, or unheld.
          const int how = kind <= 2 ? 0 : kind == 3 ? 1 : 2;
          Cache cache;
          APMAudienceTimestampsCache engineCache;
          // Must come before the first evaluation, so that the batch's results gather in the cache
          // until saveHeldResults writes them.
          if (how != 2) engineCache.holdResults();
          for (int i = 0, n = 1 + g.pick(12); i < n; ++i) {
            if (!(g.chance(0.85) ? event(cache, &engineCache) : property(cache, &engineCache))) {
              return where + ": evaluation failed";
            }
          }
          if (how == 0) {
            std::optional<APMAudience::LeafResults> leaves;
            // Bundling has to see the held results, so it is given the cache and comes before the
            // save. The model's bundle also changes its stored results, so it is called once for
            // each bundle of the engine.
            if (!audience.resultsForBundling(&leaves, &engineCache)) return where + ": bundling failed";
            if (!audience.saveHeldResults(&engineCache)) return where + ": saving failed";
            if (auto difference = leafDifference(leaves, model.bundle()); !difference.empty()) {
              return where + " (held batch, bundled): " + difference;
            }
          } else if (!audience.saveHeldResults(&engineCache)) {
            return where + ": saving failed";
          }
        } else if (kind == 5) {
          // A lone evaluation passes the engine no cache, so the model gets a fresh one that
          // starts from the stored times alone.
          Cache cache;
          if (!event(cache, nullptr)) return where + ": evaluation failed";
        } else if (kind == 6) {
          Cache cache;
          if (!property(cache, nullptr)) return where + ": evaluation failed";
        } else if (kind == 7) {
          std::optional<APMAudience::LeafResults> leaves;
          // Without a cache the bundle is made from what is already stored.
          if (!audience.resultsForBundling(&leaves)) return where + ": bundling failed";
          if (auto difference = leafDifference(leaves, model.bundle()); !difference.empty()) {
            return where + " (bundle): " + difference;
          }
        } else if (kind == 8) {
          // A session starts: session-scoped results go, then the properties
          // are evaluated again at their set times, one by one.
          if (!audience.clearEvaluationResultsForSessionScopedFilters()) return where + ": session start failed";
          model.startSession();
          // Reset after both sides have cleared their session results; the next event of each name
          // counts as the first of its session again.
          for (auto& [name, count] : counts) count.session = 0;
          for (const auto& [name, set] : properties) {
            // A new cache for each property, matching the engine's separate calls without a cache.
            Cache cache;
            model.evaluate(false, name, {}, &set.first, Counts{}, set.second, cache);
            auto attribute = APMUserAttribute::initWithOrigin("app", name, EngineValue(set.first), set.second);
            if (!attribute || !audience.evaluateFiltersForUserProperty(*attribute, nullptr, set.second)) {
              return where + ": evaluation failed";
            }
          }
        } else {
          // Sampled away: a held batch saved without a bundle, the next
          // bundle taking everything.
          Cache cache;
          APMAudienceTimestampsCache engineCache;
          engineCache.holdResults();
          for (int i = 0, n = 1 + g.pick(4); i < n; ++i) {
            if (!event(cache, &engineCache)) return where + ": evaluation failed";
          }
          if (!audience.saveHeldResults(&engineCache)) return where + ": saving failed";
        }
        // All stored results are compared after each operation, so a difference is reported at the
        // step that made it and not at a later bundle.
        if (auto difference = storedDifference(model); !difference.empty()) return where + " stored:\n" + difference;
      }
    }
    return "";
  }
};

TEST_F(AudienceModelTest, EveryStoredResultAndBundleEntryIsThePlainModels) {
  const int total = EnvInt("FACILITY_AUDIENCE_MODEL_CONFIGS", 300);
  const int seedBase = EnvInt("FACILITY_AUDIENCE_MODEL_SEED", 0);
  constexpr int kConfigurationsPerStream = 10;
  // Streams take ten configurations each until the total is used up, the last one taking the rest:
  // 300 make thirty streams, and 25 make 10, 10 and 5.
  for (int stream = 0; stream * kConfigurationsPerStream < total; ++stream) {
    // The traced seed names one stream. Giving it as the seed base, with at least as many
    // configurations as that stream had, runs the stream again as the first one.
    const uint32_t seed = static_cast<uint32_t>(seedBase + stream);
    SCOPED_TRACE("seed " + std::to_string(seed));
    APMError error;
    // Each stream needs an empty database, since its model starts with no stored results.
    ASSERT_TRUE(database_->reset(&error)) << error.localizedDescription();
    const std::string difference =
        runStream(seed, std::min(kConfigurationsPerStream, total - stream * kConfigurationsPerStream));
    ASSERT_EQ(difference, "");
  }
}

}  // namespace
}  // namespace audience_model_test
