// Every environment variable the program reads, with its meaning and what
// holds when it is unset, and the one place that reads them. Tests override
// a variable for the whole process. Libraries that read the environment
// themselves do not see overrides: ICU takes TZ from the process, so a TZ
// override only makes the local zone be looked up again.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Environment {
 public:
  enum class Variable : std::size_t {
    kFacilityHome,
    kXdgDataHome,
    kHome,
    kFacilityPhotos,
    kFacilityCamera,
    kFacilityDeployment,
    kFacilityLogLevel,
    kTz,
    kLcAll,
    kLcTime,
    kLcMessages,
    kLang,
    kLanguage,
    kActivePrewarm,
    kCount,
  };

  struct Entry {
    Variable variable;
    const char* name;
    const char* meaning;
    // What holds when the variable is unset (and, unless the meaning says
    // otherwise, when it is empty).
    const char* fallback;
  };

  // In the order of Variable.
  static constexpr std::array<Entry, static_cast<std::size_t>(Variable::kCount)> kTable{{
      {Variable::kFacilityHome, "FACILITY_HOME", "the data root, the folder under which everything is kept",
       "$XDG_DATA_HOME/facility, else ~/.local/share/facility"},
      {Variable::kXdgDataHome, "XDG_DATA_HOME",
       "the folder the data root goes in without FACILITY_HOME; a relative path is ignored", "~/.local/share"},
      {Variable::kHome, "HOME", "the home folder (~) of the default data root",
       "the account's home folder, else /tmp"},
      {Variable::kFacilityPhotos, "FACILITY_PHOTOS", "the photo library's folder", "<data root>/Photos"},
      {Variable::kFacilityCamera, "FACILITY_CAMERA",
       "the back camera: a folder whose .jpg/.jpeg files are its photos, in name order, wrapping", "no camera"},
      {Variable::kFacilityDeployment, "FACILITY_DEPLOYMENT",
       "a property list naming the measurement service hosts and trusted certificates, read once",
       "the shipped .invalid hosts, no extra certificates"},
      {Variable::kFacilityLogLevel, "FACILITY_LOG_LEVEL",
       "the lowest level of log line written: debug, info, notice, warning or error; read once",
       "info (also for any other value)"},
      {Variable::kTz, "TZ", "the local time zone, as ICU reads it from the process", "/etc/localtime, else GMT"},
      {Variable::kLcAll, "LC_ALL", "the locale for dates and the primary language, before the variables below",
       "LC_TIME (dates) or LC_MESSAGES (language), then LANG"},
      {Variable::kLcTime, "LC_TIME", "the locale for dates", "LANG"},
      {Variable::kLcMessages, "LC_MESSAGES", "the primary language", "LANG"},
      {Variable::kLang, "LANG",
       "the locale and primary language when the variables above are unset; a C or POSIX locale in the first one "
       "set counts as none",
       "locale en_US_POSIX, language \"en\""},
      {Variable::kLanguage, "LANGUAGE",
       "preferred languages separated by \":\"; counts only when there is a primary language",
       "the primary language"},
      {Variable::kActivePrewarm, "ActivePrewarm",
       "set by the system when it launched the process ahead of use: a true word or non-zero number",
       "not a prewarmed launch"},
  }};

  static constexpr const char* name(Variable variable) { return kTable[static_cast<std::size_t>(variable)].name; }

  // The value, none when unset; set but empty gives "".
  static std::optional<std::string> value(Variable variable);
  // The value when it is set and not empty.
  static std::optional<std::string> nonEmptyValue(Variable variable);
  // By name, for callers that take the name as text (ProcessInfo).
  static std::optional<std::string> value(std::string_view name);

  // For tests: the variable reads as this value ("" is set and empty), or
  // as unset for none, until resetOverridesForTesting().
  static void setOverrideForTesting(std::string name, std::optional<std::string> value);
  static void resetOverridesForTesting();
};

}  // namespace platform
