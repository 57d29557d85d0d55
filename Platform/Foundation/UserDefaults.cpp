/*
 * Serves named preference suites out of property-list files, with one shared object per suite.
 * Reads take the suite's mutex, fetch the contents through file_ and copy the result out before
 * unlocking; changes go through mutate, whose callback edits the contents and reports whether they
 * need writing. The typed getters give nothing for another kind of value, while the converting
 * ones fall back to parsing text. The file path is worked out again on each access, so a changed
 * data root or application identifier takes effect at the next call.
 */
#include "Platform/Foundation/UserDefaults.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <map>

#include "Platform/Foundation/DataRoot.h"

namespace platform {
namespace {

// Guards the suite registry alone; the contents of a suite are guarded by its own mu_.
std::mutex g_registryMu;

std::string_view TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

double LeadingDouble(std::string_view text) {
  std::string_view s = TrimLeft(text);
  // from_chars accepts a minus sign but no plus sign, so a plus is dropped first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double d = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), d);
  // from_chars leaves d untouched here, so the result is chosen from the text: "1e-999" gives 0
  // and "-1e999" gives minus infinity.
  if (res.ec == std::errc::result_out_of_range) {
    bool negative = !s.empty() && s.front() == '-';
    // Tiny magnitudes underflow to zero, huge ones saturate.
    std::size_t e = s.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    if (tiny) return 0.0;
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (res.ec != std::errc()) return 0.0;
  return d;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

UserDefaults::UserDefaults(std::string name) : name_(std::move(name)) {}

UserDefaults& UserDefaults::standard() {
  // Allocated once and never destroyed, so the reference stays usable during static destruction.
  static UserDefaults* standard = new UserDefaults(std::string());
  return *standard;
}

UserDefaults& UserDefaults::suite(std::string_view name) {
  // Both spellings of the application domain lead to the one standard object; a second object for
  // the same file would have its own mutex and cached path.
  if (name.empty() || name == DataRoot::applicationIdentifier()) return standard();
  std::lock_guard<std::mutex> lock(g_registryMu);
  // Leaked on purpose: suites are used from worker queues that may outlive
  // static destruction.
  static auto* registry = new std::map<std::string, std::unique_ptr<UserDefaults>, std::less<>>();
  // The transparent comparator lets find take the string_view without building a string. Entries
  // are not erased here, so returned references stay valid.
  auto it = registry->find(name);
  if (it == registry->end()) {
    it = registry->emplace(std::string(name), std::make_unique<UserDefaults>(std::string(name))).first;
  }
  return *it->second;
}

std::string UserDefaults::name() const {
  return name_.empty() ? DataRoot::applicationIdentifier() : name_;
}

std::string UserDefaults::pathForName(const std::string& name) {
  return pathInDirectory(DataRoot::preferencesDirectory(), name);
}

std::string UserDefaults::pathInDirectory(const std::string& directory, const std::string& name) {
  // A suite name is a name, never a path: no separators may leave the folder.
  std::string file = name;
  // For example, "a/b" becomes the file "a_b.plist". A zero byte is replaced too, since it would
  // cut the path short in system calls.
  for (char& c : file) {
    if (c == '/' || c == '\0') c = '_';
  }
  return directory + "/" + file + ".plist";
}

std::string UserDefaults::filePath() const { return pathForName(name()); }

// The caller must hold mu_, which guards the three cached strings. The returned reference points
// at path_, which a later call may rewrite, so it must not be kept after unlocking.
const std::string& UserDefaults::filePathLocked() const {
  std::string directory = DataRoot::preferencesDirectory();
  std::string name = this->name();
  if (path_.empty() || directory != pathDirectory_ || name != pathName_) {
    // Built before the moves below, which empty the two strings it is made from.
    path_ = pathInDirectory(directory, name);
    pathDirectory_ = std::move(directory);
    pathName_ = std::move(name);
  }
  return path_;
}

// A read error looks the same as an absent key. The pointer leads into shared contents, so callers
// copy what they need while still holding mu_.
const Value* UserDefaults::findLocked(std::string_view key) const {
  auto contents = file_.read(filePathLocked());
  if (!contents.ok()) return nullptr;
  return (*contents)->find(key);
}

// The mutex stays held while the callback runs, so a callback must not call a locking method of
// the same suite: std::mutex is not recursive.
Status UserDefaults::mutate(const std::function<bool(Value& contents)>& change) {
  std::lock_guard<std::mutex> lock(mu_);
  return file_.modify(filePathLocked(), change);
}

std::optional<Value> UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  const Value* v = findLocked(key);
  if (!v) return std::nullopt;
  return *v;
}

Status UserDefaults::setObject(const Value& value, std::string_view key) {
  if (value.isNull()) return removeObjectForKey(key);
  return mutate([&](Value& contents) {
    // Storing an equal value reports no change, which spares a rewrite of the file.
    if (const Value* old = contents.find(key); old && *old == value) return false;
    contents.set(std::string(key), value);
    return true;
  });
}

Status UserDefaults::removeObjectForKey(std::string_view key) {
  // The result of erase serves as the changed flag, so removing an absent key asks for no write.
  return mutate([&](Value& contents) { return contents.erase(key); });
}

Status UserDefaults::setObjects(const Value::Dictionary& changes) {
  return mutate([&](Value& contents) {
    bool changed = false;
    for (const auto& [key, value] : changes) {
      if (value.isNull()) {
        // erase stands on the left of || so that it runs even when changed is already true; the
        // other order would skip later removals.
        changed = contents.erase(key) || changed;
        continue;
      }
      if (const Value* old = contents.find(key); old && *old == value) continue;
      contents.set(key, value);
      changed = true;
    }
    return changed;
  });
}

std::vector<std::string> UserDefaults::allKeys() const {
  std::vector<std::string> keys;
  // Works on a copy taken under the lock, so the loop itself runs without holding mu_.
  for (const auto& [k, v] : dictionaryRepresentation()) keys.push_back(k);
  return keys;
}

Value::Dictionary UserDefaults::dictionaryRepresentation() const {
  auto contents = readDictionary();
  return contents.ok() ? std::move(*contents) : Value::Dictionary();
}

Result<Value::Dictionary> UserDefaults::readDictionary() const {
  std::lock_guard<std::mutex> lock(mu_);
  auto contents = file_.read(filePathLocked());
  if (!contents.ok()) return contents.status();
  // Contents that are no dictionary, such as the null of a suite without a file, count as empty
  // rather than as an error.
  if (!(*contents)->isDictionary()) return Value::Dictionary();
  return *(*contents)->getDictionary();
}

bool UserDefaults::synchronize() {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string path = filePathLocked();
  auto contents = file_.read(path);
  if (contents.ok()) return true;
  // Corruption alone is handled further; another failure, such as an unreadable file, is reported
  // at once and the file is left as it is.
  if (!contents.status().IsCorruption()) return false;
  // Set aside now, with its line, as the next write would: a suite that is
  // only read must not pass for an empty one run after run.
  return file_.modify(path, [](Value&) { return false; }).ok();
}

std::optional<std::string> UserDefaults::stringObjectForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  const Value* v = findLocked(key);
  // The kind is checked and the text copied under the lock; the returned copy is complete before
  // the guard releases it.
  if (!v || !v->isString()) return std::nullopt;
  return *v->getString();
}

std::optional<std::int64_t> UserDefaults::integerObjectForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  const Value* v = findLocked(key);
  return v ? v->getInt() : std::nullopt;
}

std::optional<double> UserDefaults::doubleObjectForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  const Value* v = findLocked(key);
  return v ? v->getDouble() : std::nullopt;
}

std::optional<bool> UserDefaults::boolObjectForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  const Value* v = findLocked(key);
  return v ? v->getBool() : std::nullopt;
}

std::optional<Value::Array> UserDefaults::arrayForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  const Value* v = findLocked(key);
  if (!v || !v->isArray()) return std::nullopt;
  return *v->getArray();
}

std::optional<Value::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  const Value* v = findLocked(key);
  if (!v || !v->isDictionary()) return std::nullopt;
  return *v->getDictionary();
}

std::optional<Bytes> UserDefaults::dataForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  const Value* v = findLocked(key);
  if (!v || !v->isBytes()) return std::nullopt;
  return *v->getBytes();
}

// Digits are gathered as a negative number because the negative range reaches one further than the
// positive. Reading stops at the first other character, so " -12abc" gives -12.
std::int64_t UserDefaults::leadingInteger(std::string_view text) {
  std::string_view s = TrimLeft(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;  // accumulated as a negative number to reach INT64_MIN
  for (char c : s) {
    if (c < '0' || c > '9') break;
    int digit = c - '0';
    // Tests before multiplying, since signed overflow is undefined. With value at
    // -922337203685477580, a next digit 8 still fits and gives exactly kMin, while 9 clamps.
    if (value < (kMin + digit) / 10) return negative ? kMin : kMax;
    value = value * 10 - digit;
  }
  if (negative) return value;
  // Positive 9223372036854775808 ends up as kMin, which cannot be negated, so it clamps to kMax.
  return value == kMin ? kMax : -value;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  const Value* v = findLocked(key);
  if (!v) return 0;
  // A numeric value is used directly; text is parsed only when there is none, and other kinds end
  // as 0.
  if (auto n = v->numberAsInt64()) return *n;
  if (const std::string* s = v->getString()) return leadingInteger(*s);
  return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  const Value* v = findLocked(key);
  if (!v) return 0;
  if (auto n = v->numberAsDouble()) return *n;
  if (const std::string* s = v->getString()) return LeadingDouble(*s);
  return 0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  const Value* v = findLocked(key);
  if (!v) return false;
  // Compared as a double, so that a fraction such as 0.5 counts as true.
  if (auto n = v->numberAsDouble()) return *n != 0;
  if (const std::string* s = v->getString()) {
    std::string_view t = TrimLeft(*s);
    // Only leading blanks were trimmed: " YES" is true, but "true " with a trailing blank matches
    // neither word and has no leading digits, so it is false. "2x" is true through its digit.
    return EqualsIgnoringCase(t, "true") || EqualsIgnoringCase(t, "yes") || leadingInteger(t) != 0;
  }
  return false;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(mu_);
  const Value* v = findLocked(key);
  if (!v) return std::nullopt;
  if (const std::string* s = v->getString()) return *s;
  // Asked before the numeric getters so that a Boolean comes out as "1" or "0".
  if (auto b = v->getBool()) return std::string(*b ? "1" : "0");
  if (auto i = v->getInt()) return std::to_string(*i);
  if (auto d = v->getDouble()) return FormatDouble(*d);
  return std::nullopt;
}

Status UserDefaults::removePersistentDomainForName(std::string_view name) {
  return suite(name).mutate([](Value& contents) {
    // Null means there is no file, so nothing needs writing. Otherwise assigning a null value and
    // returning true makes the file go away.
    if (contents.isNull()) return false;
    contents = Value();
    return true;
  });
}

Status UserDefaults::setPersistentDomain(const Value::Dictionary& domain, std::string_view name) {
  return suite(name).mutate([&](Value& contents) {
    // Replaces the whole contents, so keys missing from domain are dropped; unlike setObject, it
    // asks for a write even when nothing differs.
    contents = Value(domain);
    return true;
  });
}

std::optional<Value::Dictionary> UserDefaults::persistentDomainForName(std::string_view name) {
  UserDefaults& defaults = suite(name);
  std::lock_guard<std::mutex> lock(defaults.mu_);
  auto contents = defaults.file_.read(defaults.filePath());
  // Does not go through readDictionary, which would turn a missing domain into an empty
  // dictionary; here the caller can tell the two apart.
  if (!contents.ok() || !(*contents)->isDictionary()) return std::nullopt;
  return *(*contents)->getDictionary();
}

}  // namespace platform
