/*
 * Turns a camera's source folder into a fixed, sorted list of JPEG paths, then serves their bytes
 * one file per call. The folder is listed once, at creation, so files added later are not seen.
 */
#include "Platform/AVFoundation/CaptureDeviceInput.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "Platform/Foundation/FileManager.h"

namespace avfoundation {

namespace {

bool isJpegName(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // The unsigned char parameter matters: tolower is undefined for negative char values. "A.JPG"
  // passes as ".jpg".
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".jpg" || ext == ".jpeg";
}

}  // namespace

platform::Result<CaptureDeviceInputPtr> CaptureDeviceInput::deviceInputWithDevice(const CaptureDevicePtr& device) {
  if (!device) return platform::Status::InvalidArgument("No capture device was given.");
  const std::string& folder = device->sourceFolder();
  std::error_code ec;
  std::vector<std::string> files;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && isJpegName(it->path())) files.push_back(it->path().string());
  }
  // Failing to open the folder or to advance through it ends the loop with ec set, so a partial
  // list is not used.
  if (ec) return platform::Status::IOError("The camera source \"" + folder + "\" cannot be read.");
  if (files.empty()) return platform::Status::NotFound("The camera source \"" + folder + "\" holds no photos.");
  // Directory order is unspecified, hence the sort. It compares text, so "10.jpg" comes before
  // "2.jpg".
  std::sort(files.begin(), files.end());
  return std::make_shared<CaptureDeviceInput>(device, std::move(files));
}

platform::Result<std::vector<std::uint8_t>> CaptureDeviceInput::nextPhoto() {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(mu_);
    path = files_[next_];
    // Advanced before reading, so an unreadable file is passed over by the next call. With three
    // files the index runs 0, 1, 2, 0; the factory's refusal of empty folders keeps the divisor
    // above zero.
    next_ = (next_ + 1) % files_.size();
  }
  const auto unreadable = [&](const platform::Status& why) {
    return platform::Status::IOError("The photo \"" + path + "\" cannot be read: " + why.message());
  };
  // On the main queue: a pipe put in a photo's place is refused, not waited on.
  auto file = platform::FileManager::defaultManager().openForReading(path);
  if (!file.ok()) return unreadable(file.status());
  if (file->size() > kMaxPhotoBytes) {
    return platform::Status::ResourceExhausted("The photo \"" + path + "\" is larger than 64 MiB.");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->size()));
  auto got = file->readAt(0, bytes.data(), bytes.size());
  if (!got.ok()) return unreadable(got.status());
  // A short read leaves fewer bytes than the size promised; the unused tail is cut.
  bytes.resize(*got);
  return bytes;
}

}  // namespace avfoundation
