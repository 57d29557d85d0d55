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
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

  // The PNG encoding of an image; none when it has none.
  using PngEncoder = std::function<std::optional<std::vector<std::uint8_t>>(const uikit::Image& image)>;
  static PngEncoder pngEncoder();

  // What a screen prepares its photos with; tests put recording ones in.
  struct Coders {
    Encoder jpeg;
    Decoder decode;
    PngEncoder png;
  };
  static Coders defaultCoders() { return {jpegEncoder(), imageDecoder(), pngEncoder()}; }

  // Standard Base64 of the image's PNG encoding, without line breaks; none
  // when it has none. The image is let go once its PNG is made, before the
  // Base64 text is.
  static std::optional<std::string> base64PngText(uikit::ImagePtr image, const PngEncoder& png);
  static std::optional<std::string> base64PngText(uikit::ImagePtr image) {
    return base64PngText(std::move(image), pngEncoder());
  }

  // Each asset's upload text, in the assets' order, made one photo at a
  // time: the photo is asked synchronously of the manager at its full pixel
  // size, aspect fill, and only its shrunk JPEG bytes are kept from the
  // delivery; once the read picture is let go they are decoded back and
  // made Base64 PNG text. So at most one full-size picture is alive at any
  // moment, beside the coders' own memory: the read one, then the decoded
  // one. A photo that cannot be read, shrunk, decoded or encoded is left out.
  static std::vector<std::string> uploadTexts(const std::vector<photos::AssetPtr>& assets,
                                              photos::ImageManager& manager, const Coders& coders);
  static std::vector<std::string> uploadTexts(const std::vector<photos::AssetPtr>& assets,
                                              photos::ImageManager& manager) {
    return uploadTexts(assets, manager, defaultCoders());
  }

  // The texts as pretty JSON ("[]" for none), every "/" written "\/".
  static std::string jsonText(const std::vector<std::string>& texts);

  // Where a complaint's pictures are decoded and encoded, off the main loop
  // (a photo at the bound takes seconds): the photos to send, and the
  // server's pictures of a closure. The shared photo library's decode
  // queue, where the attachment cells' pictures are made: one serial queue,
  // so a full-size read never runs beside a cell's decode (a progressive
  // photo's holds all its coefficients however small the cell).
  static std::shared_ptr<platform::DispatchQueue> pictureQueue();
};
