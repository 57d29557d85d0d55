// demo-photos <folder> <count> [--albums]
// Writes count photo-like JPEG pictures, photo-1.jpg on, into the folder (made
// when missing): the demo's photo library. Sizes alternate between landscape
// and portrait; the same count gives the same pixels. --albums also writes
// two albums, the subfolders Lobby/ and Parking/ with two pictures each
// (lobby-1.jpg, lobby-2.jpg, parking-1.jpg, parking-2.jpg), unlike the rest.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/PhotoFixture.h"

namespace {

bool writePhotos(const std::string& folder, const std::string& stem, int count, unsigned firstSeed) {
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  for (int i = 1; i <= count; ++i) {
    const bool portrait = i % 2 == 0;
    auto bitmap = facility_test::PhotoFixture::photoLike(portrait ? 480 : 640, portrait ? 640 : 480,
                                                         firstSeed + static_cast<unsigned>(i) - 1);
    std::string path = folder;
    path.append("/").append(stem).append("-").append(std::to_string(i)).append(".jpg");
    auto written = facility_test::PhotoFixture::writeFile(path, facility_test::PhotoFixture::jpeg(bitmap));
    if (!written.ok()) {
      std::fprintf(stderr, "demo-photos: %s\n", written.message().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string count = argc == 3 || argc == 4 ? argv[2] : "";
  const bool albums = argc == 4 && std::string(argv[3]) == "--albums";
  if (count.empty() || count.size() > 2 || count.find_first_not_of("0123456789") != std::string::npos ||
      (argc == 4 && !albums)) {
    std::fprintf(stderr, "usage: demo-photos <folder> <count 1-99> [--albums]\n");
    return 2;
  }
  const int photos = std::stoi(count);
  const std::string folder = argv[1];
  if (!writePhotos(folder, "photo", photos, 1)) return 1;
  if (albums) {
    const unsigned next = static_cast<unsigned>(photos) + 1;
    if (!writePhotos(folder + "/Lobby", "lobby", 2, next) || !writePhotos(folder + "/Parking", "parking", 2, next + 2)) {
      return 1;
    }
  }
  return 0;
}
