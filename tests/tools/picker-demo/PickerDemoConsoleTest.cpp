// picker-demo driven through the console as a person would: the host
// screen, the picker's grid, two taps, the counting done button and the
// finish line the closures print.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Platform/Photos/PhotoLibrary.h"
#include "Platform/PhotosUI/PhotosConsoleCommands.h"
#include "Platform/UIKit/Console/ConsoleDriver.h"
#include "Platform/UIKit/NavigationController.h"
#include "tests/Platform/UIKit/UIKitFixture.h"
#include "tools/picker-demo/PickerDemoOptions.h"
#include "tools/picker-demo/PickerHostViewController.h"

namespace {

namespace fs = std::filesystem;

TEST(PickerDemoOptions, ReadsTheCommandLine) {
  auto full = PickerDemoOptions::parse({"photos", "--max", "2", "--numbered", "--videos", "--albums"});
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full.value().folder, "photos");
  EXPECT_EQ(full.value().max, std::optional<std::int64_t>(2));
  EXPECT_TRUE(full.value().numbered && full.value().videos && full.value().albums);

  auto plain = PickerDemoOptions::parse({"photos"});
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain.value().max);
  EXPECT_FALSE(plain.value().numbered || plain.value().videos || plain.value().albums);

  for (const auto& bad : std::vector<std::vector<std::string>>{
           {}, {"--max", "2"}, {"photos", "--max"}, {"photos", "--max", "0"}, {"photos", "--max", "2x"},
           {"photos", "--max", "-1"}, {"photos", "--colour"}, {"a", "b"}}) {
    EXPECT_FALSE(PickerDemoOptions::parse(bad).ok()) << ::testing::PrintToString(bad);
  }
}

class PickerDemoConsoleTest : public uikit::testing::UIKitFixture {
 protected:
  void SetUp() override {
    UIKitFixture::SetUp();
    folder_ = fs::temp_directory_path() / ("picker-demo-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "Trip");
  }
  void TearDown() override {
    driver_.reset();
    window_.reset();
    photos::PhotoLibrary::setShared(nullptr);
    UIKitFixture::TearDown();
    fs::remove_all(folder_);
  }

  // A real file of a small gradient; age orders the grid (newest first).
  void writePhoto(const std::string& name, bool png, int ageSeconds) {
    std::vector<std::uint8_t> rgba(32 * 24 * 4);
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 32; ++x) {
        std::uint8_t* p = &rgba[static_cast<std::size_t>((y * 32 + x) * 4)];
        p[0] = static_cast<std::uint8_t>(x * 8);
        p[1] = static_cast<std::uint8_t>(y * 10);
        p[2] = 128;
        p[3] = 255;
      }
    }
    auto image = uikit::Image::fromBitmap(32, 24, std::move(rgba));
    ASSERT_TRUE(image);
    auto bytes = png ? image->pngData() : image->jpegData(0.9);
    ASSERT_TRUE(bytes);
    fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                                static_cast<std::streamsize>(bytes->size()));
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
  }

  // picker-demo over the folder with these options, on the console.
  bool start(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), folder_.string());
    auto options = PickerDemoOptions::parse(arguments);
    if (!options.ok()) return false;
    photos::PhotoLibrary::setShared(photos::PhotoLibrary::create(options.value().folder));
    window_ = std::make_shared<uikit::Window>();
    driver_ = std::make_unique<uikit::ConsoleDriver>(out_, window_, clock);
    if (!photosui::PhotosConsoleCommands::install(*driver_)) return false;
    auto* driver = driver_.get();
    auto host = std::make_shared<PickerHostViewController>(options.value(),
                                                           [driver](const std::string& line) { driver->note(line); });
    window_->setRootViewController(uikit::NavigationController::withRoot(host));
    window_->makeKeyAndVisible();
    runUntilIdle();
    return true;
  }

  fs::path folder_;
  std::ostringstream out_;
  std::shared_ptr<uikit::Window> window_;
  std::unique_ptr<uikit::ConsoleDriver> driver_;
};

TEST_F(PickerDemoConsoleTest, TwoPhotosPickedAndFinished) {
  writePhoto("Trip/a.jpg", false, 200);
  writePhoto("b.png", true, 100);
  ASSERT_TRUE(start({"--max", "2", "--numbered"}));
  auto& driver = *driver_;
  auto& out = out_;

  std::istringstream script(R"(dump
expect Pick photos
tap Pick photos
wait 0.5
dump
expect Photo 1
expect Photo 2
tap Photo 1
expect select b.png
tap Photo 2
expect select Trip/a.jpg
dump
expect Done (2)
tap Done (2)
expect finish b.png, Trip/a.jpg
wait 0.5
dump
expect Pick photos
)");
  EXPECT_EQ(driver.run(script), 0) << out.str();
  EXPECT_FALSE(driver.stopped()) << out.str();
  EXPECT_NE(out.str().find("image=bitmap"), std::string::npos) << out.str();

  // A photo added to the folder shows once the library is rescanned; the
  // picker comes back with its selection.
  writePhoto("c.jpg", false, 10);
  std::istringstream again(R"(photos rescan
tap Pick photos
wait 0.5
dump
expect Photo 3
expect Done (2)
tap Cancel
expect cancel b.png, Trip/a.jpg
)");
  EXPECT_EQ(driver.run(again), 0) << out.str();
  EXPECT_FALSE(driver.stopped()) << out.str();
}

// What a person needs of the picker, on the console: help names each photo
// and the title button, offers no swipe the picker refuses, a pick says
// what it picked and what the done button counts, "Done" taps "Done (1)", a
// pick past the limit says the limit is reached, and the title button opens
// the list of the folder's albums.
TEST_F(PickerDemoConsoleTest, PhotosArePickedByTheNamesHelpShows) {
  writePhoto("Trip/a.jpg", false, 300);
  writePhoto("b.png", true, 200);
  writePhoto("c.jpg", false, 100);
  ASSERT_TRUE(start({"--max", "2", "--albums"}));
  auto& driver = *driver_;
  auto& out = out_;
  ASSERT_TRUE(driver.execute("tap Pick photos"));
  ASSERT_TRUE(driver.execute("wait 0.5"));

  out.str("");
  ASSERT_TRUE(driver.execute("help"));
  EXPECT_NE(out.str().find("  tap Library, Cancel, Done, \"Photo 1\", \"Photo 2\", \"Photo 3\"\n"), std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find("  the title button: tap Library\n"), std::string::npos) << out.str();
  // The picker lets no swipe take it away (its Cancel closes it): help does
  // not offer one, and one is refused with the picker left as it was.
  EXPECT_EQ(out.str().find("swipe down  takes"), std::string::npos) << out.str();
  out.str("");
  ASSERT_TRUE(driver.execute("swipe down"));
  EXPECT_EQ(out.str(), "error: ImagePickerController stays: it does not let a swipe take it away now\n");

  out.str("");
  ASSERT_TRUE(driver.execute("tap Photo 1"));
  EXPECT_NE(out.str().find("right=\"Done (1)\""), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("selected: AssetCollectionViewCell #Photo 1 [0.0]\n"), std::string::npos) << out.str();
  ASSERT_TRUE(driver.execute("tap Photo 2"));
  out.str("");
  ASSERT_TRUE(driver.execute("tap Photo 3"));
  EXPECT_EQ(out.str(),
            "error: \"Photo 3\" was not picked: the limit is reached with 2 picked (tap one of them to put it "
            "back)\n");
  // A picked one goes back with a tap: then there is room again.
  out.str("");
  ASSERT_TRUE(driver.execute("tap Photo 2"));
  EXPECT_NE(out.str().find("deselected: AssetCollectionViewCell #Photo 2 [0.1]\n"), std::string::npos) << out.str();
  ASSERT_TRUE(driver.execute("tap Photo 3"));

  // The title button lists the albums: the folder's subfolder among them.
  out.str("");
  ASSERT_TRUE(driver.execute("tap Library"));
  ASSERT_TRUE(driver.execute("wait 0.5"));
  ASSERT_TRUE(driver.execute("dump"));
  EXPECT_NE(out.str().find("\"Trip\""), std::string::npos) << out.str();

  // The counting done button answers to its word.
  ASSERT_TRUE(driver.execute("tap Trip"));
  ASSERT_TRUE(driver.execute("wait 0.5"));
  out.str("");
  ASSERT_TRUE(driver.execute("tap Done"));
  EXPECT_NE(out.str().find("finish c.jpg, Trip/a.jpg"), std::string::npos) << out.str();
  std::istringstream none("");
  EXPECT_EQ(driver.run(none), 2) << out.str();  // the refused swipe and the pick past the limit
}

}  // namespace
