/*
 * Works out the locale and the language list from an override if one is set, else from environment
 * variables read afresh on each call. One mutex guards both overrides and is released before the
 * environment is read. Variables pass through FirstSet, which picks the first non-empty one, and
 * Strip, which cuts off encoding and modifier; Tag then gives languages their hyphenated form.
 */
#include "Platform/Foundation/Locale.h"

#include <mutex>

#include "Platform/Foundation/Environment.h"

namespace platform {
namespace {

std::mutex g_localeMu;
// Allocated once and never destroyed, so it stays usable while other statics are torn down.
// Callers hold g_localeMu while using the reference.
std::optional<Locale>& CurrentOverride() {
  static auto& locale = *new std::optional<Locale>;
  return locale;
}
std::optional<std::vector<std::string>>& LanguagesOverride() {
  static auto& languages = *new std::optional<std::vector<std::string>>;
  return languages;
}

using Variable = Environment::Variable;

std::string Env(Variable variable) { return Environment::value(variable).value_or(""); }

// "de_DE.UTF-8@euro" -> "de_DE"; "" for the C and POSIX locales.
std::string Strip(std::string posix) {
  posix = posix.substr(0, posix.find_first_of(".@"));
  if (posix == "C" || posix == "POSIX") return "";
  return posix;
}

std::string FirstSet(std::initializer_list<Variable> variables) {
  for (Variable variable : variables) {
    std::string v = Env(variable);
    if (!v.empty()) return v;
  }
  return "";
}

// "en_US" -> "en-US".
std::string Tag(std::string id) {
  for (auto& c : id)
    if (c == '_') c = '-';
  return id;
}

}  // namespace

Locale Locale::current() {
  {
    std::lock_guard<std::mutex> lock(g_localeMu);
    // The copy is made before the lock is released.
    if (CurrentOverride()) return *CurrentOverride();
  }
  // The first non-empty variable decides, even if it strips to nothing: LC_ALL=C with LANG=de_DE
  // gives "en_US_POSIX", not "de_DE".
  const std::string id = Strip(FirstSet({Variable::kLcAll, Variable::kLcTime, Variable::kLang}));
  return Locale(id.empty() ? "en_US_POSIX" : id);
}

void Locale::setCurrentOverride(std::optional<Locale> locale) {
  std::lock_guard<std::mutex> lock(g_localeMu);
  CurrentOverride() = std::move(locale);
}

std::vector<std::string> Locale::preferredLanguages() {
  {
    std::lock_guard<std::mutex> lock(g_localeMu);
    if (LanguagesOverride()) return *LanguagesOverride();
  }
  std::vector<std::string> out;
  const std::string primary = Strip(FirstSet({Variable::kLcAll, Variable::kLcMessages, Variable::kLang}));
  // LANGUAGE only counts when a real locale is set, as with gettext.
  if (!primary.empty()) {
    const std::string list = Env(Variable::kLanguage);
    std::size_t start = 0;
    // "de_DE:fr" yields "de-DE" from 0 to the colon at 5, then "fr" from 6, where no further colon
    // ends the loop. Empty items, as after a trailing colon, and C or POSIX are skipped.
    while (start <= list.size() && !list.empty()) {
      const auto end = list.find(':', start);
      std::string item = Strip(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (!item.empty()) out.push_back(Tag(item));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (out.empty()) out.push_back(Tag(primary));
  }
  if (out.empty()) out.push_back("en");
  return out;
}

void Locale::setPreferredLanguagesOverride(std::optional<std::vector<std::string>> languages) {
  std::lock_guard<std::mutex> lock(g_localeMu);
  LanguagesOverride() = std::move(languages);
}

}  // namespace platform
