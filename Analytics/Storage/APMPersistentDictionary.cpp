#include "Analytics/Storage/APMPersistentDictionary.h"

#include "Analytics/Storage/APMMeasurementFiles.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/LogExcerpt.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/StoredFile.h"
#include "Platform/TrivandelUtilities/TVULogger.h"
#include "Platform/UIKit/Application.h"

namespace {

constexpr const char* kTag = "<VurAvizivozora>";

// Sets or (for null) removes one key; true when the contents changed.
bool Apply(platform::Value::Dictionary& content, std::string_view key, const platform::Value& value) {
  auto it = content.find(key);
  if (value.isNull()) {
    if (it == content.end()) return false;
    content.erase(it);
    return true;
  }
  if (it != content.end() && it->second == value) return false;
  content[std::string(key)] = value;
  return true;
}

// The contents are written as a kept list: a change after which they could
// not be is refused before it is made, or the file could never be written
// again and every later change would be lost with it.
bool Writable(const platform::Value::Dictionary& content) {
  return platform::PropertyList::writeXml(platform::Value(content), platform::PropertyList::kKeptList).ok();
}

platform::Status Refuse(const platform::Value& value) {
  platform::TVULogWarning(kTag, false, "I-ACS043003",
                          "Cannot set invalid object to config. Must be a string, number, array, dictionary, "
                          "date, or data. Value %@",
                          {platform::LogExcerpt::describe(value)});
  return platform::Status::InvalidArgument("not a property-list value the store can keep");
}

}  // namespace

std::shared_ptr<APMPersistentDictionary> APMPersistentDictionary::initWithFileName(const std::string& fileName) {
  if (fileName.empty()) return nullptr;
  std::string path = APMMeasurementPlistPath(fileName);
  if (path.empty()) return nullptr;
  auto slash = path.rfind('/');
  if (!platform::FileManager::defaultManager().createDirectoryAtPath(path.substr(0, slash), true).ok()) {
    platform::TVULogError(kTag, false, "I-ACS043004", "Cannot create subdirectories for config plist files.");
    return nullptr;
  }
  return std::shared_ptr<APMPersistentDictionary>(new APMPersistentDictionary(path));
}

APMPersistentDictionary::APMPersistentDictionary(std::string path)
    : state_(std::make_shared<State>()), serialQueue_(platform::DispatchQueue::create("APMPersistentDictionary")) {
  state_->path = std::move(path);
  // A damaged file (one the store could not write back among them) is set
  // aside with one line and the store starts afresh, rather than have its
  // bytes overwritten by the next change.
  auto bytes = platform::StoredFile::contents(state_->path);
  auto contents = bytes.ok() ? platform::PropertyList::read(*bytes, platform::PropertyList::kKeptList)
                             : platform::Result<platform::Value>(bytes.status());
  if (contents.ok() && !contents->isDictionary()) contents = platform::Status::Corruption("top level is no dictionary");
  if (contents.ok()) {
    state_->content = *contents->getDictionary();
  } else if (contents.status().IsCorruption()) {
    (void)platform::StoredFile::setAside(state_->path, contents.status().message());
  }
  // The delayed write never runs once the process ends: it is made now.
  std::weak_ptr<State> weak = state_;
  terminationObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
      uikit::kApplicationWillTerminateNotification, [weak](const platform::Notification&) {
        if (auto state = weak.lock()) state->persistIfPending();
      });
}

APMPersistentDictionary::~APMPersistentDictionary() {
  platform::NotificationCenter::defaultCenter().removeObserver(terminationObserver_);
  state_->persistIfPending();
}

std::optional<platform::Value> APMPersistentDictionary::objectForKey(std::string_view key) const {
  if (key.empty()) {
    platform::TVULogWarning(kTag, false, "I-ACS043001", "Cannot get object for invalid config key.");
    return std::nullopt;
  }
  std::lock_guard<std::mutex> lock(state_->mu);
  auto it = state_->content.find(key);
  if (it == state_->content.end()) return std::nullopt;
  return it->second;
}

platform::Status APMPersistentDictionary::setObject(const platform::Value& value, std::string_view key) {
  if (key.empty()) {
    platform::TVULogWarning(kTag, false, "I-ACS043002", "Cannot set object for invalid config key.");
    return platform::Status::InvalidArgument("empty key");
  }
  // Only what a property list can hold is accepted (a nested null is not).
  if (!value.isNull() && platform::PropertyList::writeXml(value).ok() == false) return Refuse(value);
  return applyChanges(platform::Value::Dictionary{{std::string(key), value}});
}

void APMPersistentDictionary::removeObjectForKey(std::string_view key) { setObject(platform::Value(), key); }

platform::Status APMPersistentDictionary::setObjects(const platform::Value::Dictionary& changes) {
  for (const auto& [key, value] : changes) {
    if (key.empty() || (!value.isNull() && !platform::PropertyList::writeXml(value).ok())) {
      return setObject(value, key);  // refused there, with its line
    }
  }
  return applyChanges(changes);
}

platform::Status APMPersistentDictionary::applyChanges(const platform::Value::Dictionary& changes) {
  // Under one hold of the lock: the delayed write sees all of them or none.
  bool changed = false, refused = false;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    platform::Value::Dictionary next = state_->content;
    bool grows = false;
    for (const auto& [key, value] : changes) {
      if (!Apply(next, key, value)) continue;
      changed = true;
      grows = grows || !value.isNull();
    }
    // Removals alone only make the written list smaller.
    refused = grows && !Writable(next);
    if (changed && !refused) state_->content = std::move(next);
  }
  if (refused) return Refuse(changes.size() == 1 ? changes.begin()->second : platform::Value(changes));
  if (changed) schedulePersistToDisk();
  return platform::Status::OK();
}

void APMPersistentDictionary::clearAllData() {
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (!state_->content.empty()) {
      state_->content.clear();
      changed = true;
    }
  }
  if (changed) schedulePersistToDisk();
}

void APMPersistentDictionary::schedulePersistToDisk() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (state_->hasPendingPersistence) return;
    state_->hasPendingPersistence = true;
  }
  std::weak_ptr<State> weak = state_;
  serialQueue_->after(1.0, [weak] {
    if (auto state = weak.lock()) state->persist();
  });
}

void APMPersistentDictionary::persistToDisk() { state_->persist(); }

void APMPersistentDictionary::State::persistIfPending() {
  {
    std::lock_guard<std::mutex> lock(mu);
    if (!hasPendingPersistence) return;
  }
  persist();
}

void APMPersistentDictionary::State::persist() {
  platform::Value::Dictionary copy;
  std::string target;
  {
    std::lock_guard<std::mutex> lock(mu);
    copy = content;
    target = path;
    hasPendingPersistence = false;
  }
  platform::Status status = platform::PropertyList::writeFile(target, platform::Value(std::move(copy)), 0600,
                                                                  platform::PropertyList::kKeptList);
  if (!status.ok()) platform::TVULogError(kTag, false, "I-ACS043000", "Cannot persist configs to disk");
}
