// Photos of a complaint on their way to the server: each picked photo is
// read at full size (one above the decoding bound at the largest fast scale
// that fits it), shrunk as JPEG towards kMaximumBytes, decoded back and
// sent as PNG in Base64, the texts together as one pretty JSON array.
// Everything runs on the caller's thread, which the screens make
// pictureQueue(). A photo that cannot be read, encoded or decoded is left
// out without a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Status.h"
#include "Platform/Photos/Asset.h"
#include "Platform/Photos/ImageManager.h"
#include "Platform/UIKit/Image.h"

class ComplaintPhotoUpload {
 public:
  static constexpr std::size_t kMaximumBytes = 512000;
  static constexpr double kQualityStep = 0.05;

  // JPEG bytes of an image at a quality (1.0 best) when they take at most
  // maxBytes; ResourceExhausted when they take more (found as cheaply as the
  // encoder can), another error when the image has none.
  using Encoder = std::function<platform::Result<std::vector<std::uint8_t>>(const uikit::Image& image, double quality,
                                                                            std::size_t maxBytes)>;
  // An image from encoded bytes; none when they are no image.
  using Decoder = std::function<uikit::ImagePtr(const std::vector<std::uint8_t>& bytes)>;

  static Encoder jpegEncoder();
  static Decoder imageDecoder();

  struct Shrunk {
    std::vector<std::uint8_t> jpeg;
    double quality = 0;
  };
  // Quality 1.0, then lowered by kQualityStep while above 0 and the bytes
  // are over kMaximumBytes: at most 20 re-encodings, the last just below
  // zero, so the result may stay larger. Each encoding but the last is
  // asked for at most kMaximumBytes, so one that would be larger costs only
  // what the encoder needs to tell. None when an encoding fails.
  static std::optional<Shrunk> shrinkJpeg(const uikit::Image& image, const Encoder& encoder);
  // shrinkJpeg's bytes decoded; none when it gives none or the decoding fails.
  static uikit::ImagePtr shrinkImageForUpload(const uikit::Image& image, const Encoder& encoder,
                                              const Decoder& decoder);
  static uikit::ImagePtr shrinkImageForUpload(const uikit::Image& image) {
    return shrinkImageForUpload(image, jpegEncoder(), imageDecoder());
  }

  // Each asset at its full pixel size, aspect fill, asked synchronously of
  // the manager, then shrunk; in the assets' order.
  static std::vector<uikit::ImagePtr> loadUploadImages(const std::vector<photos::AssetPtr>& assets,
                                                       photos::ImageManager& manager);

  // Standard Base64 of each image's PNG encoding, without line breaks; an
  // image without one is skipped.
  static std::vector<std::string> base64PngTexts(const std::vector<uikit::ImagePtr>& images);
  // The texts as pretty JSON ("[]" for none), every "/" written "\/".
  static std::string jsonText(const std::vector<std::string>& texts);
  static std::string uploadText(const std::vector<uikit::ImagePtr>& images) {
    return jsonText(base64PngTexts(images));
  }

  // Where a complaint's pictures are decoded and encoded, off the main loop
  // (a photo at the bound takes seconds): the photos to send, and the
  // server's pictures of a closure. The app's one picture queue.
  static const std::shared_ptr<platform::DispatchQueue>& pictureQueue();
};
