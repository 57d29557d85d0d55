#include "Facility/Screens/Complaints/ComplaintPhotoUpload.h"

#include <limits>

#include "Facility/Support/JSONString.h"
#include "Platform/CommonCrypto/Base64.h"
#include "Platform/ImageIO/ImageCodec.h"
#include "Platform/Photos/ImageRequestOptions.h"
#include "Platform/Photos/PhotoLibrary.h"

ComplaintPhotoUpload::Encoder ComplaintPhotoUpload::jpegEncoder() {
  return [](const uikit::Image& image, double quality, std::size_t maxBytes) {
    return image.jpegData(quality, maxBytes);
  };
}

ComplaintPhotoUpload::Decoder ComplaintPhotoUpload::imageDecoder() {
  // The pixels move into the image; the JPEG bytes are not kept with it.
  return [](const std::vector<std::uint8_t>& bytes) -> uikit::ImagePtr {
    auto bitmap = platform::ImageCodec::decode(bytes);
    if (!bitmap.ok()) return nullptr;
    return uikit::Image::fromBitmap(bitmap->width, bitmap->height, std::move(bitmap->rgba));
  };
}

std::optional<ComplaintPhotoUpload::Shrunk> ComplaintPhotoUpload::shrinkJpeg(const uikit::Image& image,
                                                                              const Encoder& encoder) {
  // Repeated addition, not a multiple of the step: after 20 steps the
  // quality lies just below zero and the loop ends.
  for (double quality = 1.0;; quality += -kQualityStep) {
    const bool last = !(quality > 0.0);
    // The last quality's bytes are sent whatever their size; an earlier
    // one's only when they fit, so a larger one is not made whole.
    auto data = encoder(image, quality, last ? std::numeric_limits<std::size_t>::max() : kMaximumBytes);
    if (data.ok()) return Shrunk{std::move(data).value(), quality};
    if (last || data.status().code() != platform::Status::Code::kResourceExhausted) return std::nullopt;
  }
}

uikit::ImagePtr ComplaintPhotoUpload::shrinkImageForUpload(const uikit::Image& image, const Encoder& encoder,
                                                           const Decoder& decoder) {
  auto shrunk = shrinkJpeg(image, encoder);
  if (!shrunk) return nullptr;
  return decoder(shrunk->jpeg);
}

ComplaintPhotoUpload::PngEncoder ComplaintPhotoUpload::pngEncoder() {
  return [](const uikit::Image& image) { return image.pngData(); };
}

std::optional<std::string> ComplaintPhotoUpload::base64PngText(uikit::ImagePtr image, const PngEncoder& png) {
  if (!image) return std::nullopt;
  auto bytes = png(*image);
  // The caller may still hold the picture; this function's hold ends here.
  image.reset();
  if (!bytes) return std::nullopt;
  return platform::Base64::encode(*bytes);
}

std::vector<std::string> ComplaintPhotoUpload::uploadTexts(const std::vector<photos::AssetPtr>& assets,
                                                           photos::ImageManager& manager, const Coders& coders) {
  auto options = std::make_shared<photos::ImageRequestOptions>();
  options->synchronous = true;
  std::vector<std::string> texts;
  for (const auto& asset : assets) {
    if (!asset) continue;
    const uikit::Size full{static_cast<double>(asset->pixelWidth()), static_cast<double>(asset->pixelHeight())};
    // Only the JPEG bytes leave the delivery: the picture read at full size
    // is gone before the one decoded from them is made.
    std::optional<Shrunk> shrunk;
    manager.requestImage(asset, full, photos::ImageContentMode::kAspectFill, options,
                         [&](uikit::ImagePtr image, const photos::ImageResultInfo&) {
                           if (image) shrunk = shrinkJpeg(*image, coders.jpeg);
                         });
    if (!shrunk) continue;
    auto decoded = coders.decode(shrunk->jpeg);
    shrunk.reset();
    if (auto text = base64PngText(std::move(decoded), coders.png)) texts.push_back(std::move(*text));
  }
  return texts;
}

std::string ComplaintPhotoUpload::jsonText(const std::vector<std::string>& texts) {
  platform::Value::Array array;
  array.reserve(texts.size());
  for (const auto& text : texts) array.emplace_back(text);
  return jsonString(true, platform::Value(std::move(array)));
}

std::shared_ptr<platform::DispatchQueue> ComplaintPhotoUpload::pictureQueue() {
  return photos::PhotoLibrary::shared()->decodeQueue();
}
