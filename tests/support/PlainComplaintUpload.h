// A complaint's photo texts made the plain way, for differential tests and
// the memory bench: every photo read, shrunk and decoded back, all the
// decoded pictures kept, then each made Base64 PNG text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Facility/Screens/Complaints/ComplaintPhotoUpload.h"
#include "Platform/CommonCrypto/Base64.h"
#include "Platform/Photos/ImageRequestOptions.h"

namespace facility_test {

inline std::vector<std::string> plainComplaintUploadTexts(const std::vector<photos::AssetPtr>& assets,
                                                          photos::ImageManager& manager) {
  auto options = std::make_shared<photos::ImageRequestOptions>();
  options->synchronous = true;
  std::vector<uikit::ImagePtr> images;
  for (const auto& asset : assets) {
    if (!asset) continue;
    const uikit::Size full{static_cast<double>(asset->pixelWidth()), static_cast<double>(asset->pixelHeight())};
    manager.requestImage(asset, full, photos::ImageContentMode::kAspectFill, options,
                         [&](uikit::ImagePtr image, const photos::ImageResultInfo&) {
                           if (!image) return;
                           if (auto shrunk = ComplaintPhotoUpload::shrinkImageForUpload(*image)) {
                             images.push_back(std::move(shrunk));
                           }
                         });
  }
  std::vector<std::string> texts;
  for (const auto& image : images) {
    if (auto png = image->pngData()) texts.push_back(platform::Base64::encode(*png));
  }
  return texts;
}

}  // namespace facility_test
