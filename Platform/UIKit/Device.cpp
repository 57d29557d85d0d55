#include "Platform/UIKit/Device.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "Platform/Foundation/DataRoot.h"
#include "Platform/Foundation/FileManager.h"
#include "Platform/Foundation/StoredFile.h"

namespace uikit {

namespace {
// Every profile ever installed stays alive: current() hands out references
// that callers keep while another thread may switch profiles. Switches are
// rare (start-up and tests), so the kept copies stay few.
struct Profiles {
  std::mutex mu;
  std::vector<std::unique_ptr<const DeviceProfile>> all;
  std::atomic<const DeviceProfile*> current{nullptr};

  Profiles() {
    all.push_back(std::make_unique<const DeviceProfile>(DeviceProfile::phone390x844()));
    current.store(all.back().get(), std::memory_order_release);
  }
};
Profiles& profiles() {
  static auto* p = new Profiles;  // never destroyed, like the references it hands out
  return *p;
}
}  // namespace

DeviceProfile DeviceProfile::phone390x844() {
  return {"iPhone", "phone-390x844", "iOS", "17.0", {390, 844}, 3, {47, 0, 34, 0}, 336};
}

DeviceProfile DeviceProfile::phone375x667() {
  return {"iPhone", "phone-375x667", "iOS", "17.0", {375, 667}, 2, {20, 0, 0, 0}, 260};
}

DeviceProfile DeviceProfile::phone320x568() {
  return {"iPhone", "phone-320x568", "iOS", "15.0", {320, 568}, 2, {20, 0, 0, 0}, 253};
}

DeviceProfile DeviceProfile::tablet768x1024() {
  return {"iPad", "tablet-768x1024", "iPadOS", "17.0", {768, 1024}, 2, {24, 0, 20, 0}, 398};
}

const DeviceProfile& Device::current() { return *profiles().current.load(std::memory_order_acquire); }

void Device::setCurrent(const DeviceProfile& profile) {
  Profiles& p = profiles();
  std::lock_guard<std::mutex> lock(p.mu);
  p.all.push_back(std::make_unique<const DeviceProfile>(profile));
  p.current.store(p.all.back().get(), std::memory_order_release);
}

namespace {

std::optional<platform::UUID> ParseVendorIdentifier(const platform::Bytes& bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return platform::UUID::fromString(text);
}

}  // namespace

std::optional<platform::UUID> Device::identifierForVendor() {
  const std::string folder = platform::DataRoot::libraryDirectory() + "/Device";
  const std::string path = folder + "/identifierForVendor";
  auto& files = platform::FileManager::defaultManager();
  auto bytes = platform::StoredFile::contents(path);
  if (bytes.ok() || bytes.status().IsCorruption()) {
    platform::StoredFile::readSucceeded(path);
    if (bytes.ok()) {
      if (auto existing = ParseVendorIdentifier(*bytes)) return existing;
    }
    // Damaged: kept aside, and a new identifier is made as on a first read.
    const std::string reason = !bytes.ok()      ? bytes.status().message()
                               : bytes->empty() ? "the file is empty"
                                                : "it holds no identifier";
    if (!platform::StoredFile::setAside(path, reason).ok()) return std::nullopt;
  } else if (!bytes.status().IsNotFound()) {
    // Unreadable is not damaged: the identifier may be fine, so nothing is
    // written over it; this run goes without one.
    platform::StoredFile::report(path, platform::StoredFile::Event::kCannotRead, bytes.status().message());
    return std::nullopt;
  }
  // First read: the complete file is linked into place, which fails when
  // another process got there first; then its identifier wins.
  platform::UUID fresh;
  const std::string text = fresh.uuidString() + "\n";
  const std::string temporary = files.temporaryPathFor(path);
  // A failure's message names the temporary file; the line names the kept one.
  auto cannotWrite = [&path](const platform::Status& failure) {
    const std::string& message = failure.message();
    const std::size_t reason = message.rfind(": ");
    platform::StoredFile::report(path, platform::StoredFile::Event::kCannotWrite,
                                 "cannot write " + path + (reason == std::string::npos ? ": " + message
                                                                                         : message.substr(reason)));
  };
  if (platform::Status written = files.writeAtomically(temporary, text, 0600); !written.ok()) {
    cannotWrite(written);
    return std::nullopt;
  }
  // Moved without replacing: linked into place, never through a link in a
  // folder's place.
  if (platform::Status placed = files.moveItemAtPath(temporary, path, false);
      !placed.ok() && placed.code() != platform::Status::Code::kAlreadyExists) {
    cannotWrite(placed);
    (void)files.removeItemAtPath(temporary);
    return std::nullopt;
  }
  (void)files.removeItemAtPath(temporary);
  auto stored = platform::StoredFile::contents(path);
  if (!stored.ok()) return std::nullopt;
  return ParseVendorIdentifier(*stored);
}

}  // namespace uikit
