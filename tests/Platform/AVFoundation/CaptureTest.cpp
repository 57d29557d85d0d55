/*
 * Exercises photo capture and its readers against a temporary folder that stands in for the
 * camera. An environment variable names the folder, the device and its input are built from it,
 * and a photo output in a session hands the bytes to a delegate. Captures are only queued when
 * asked for, so a test must run the main run loop before it looks at the answers. The remaining
 * tests put a pipe or an oversized file under a listed name, leave out the input or the delegate,
 * and check the session from a second thread.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/AVFoundation/CaptureDevice.h"
#include "Platform/AVFoundation/CaptureDeviceInput.h"
#include "Platform/AVFoundation/CapturePhotoOutput.h"
#include "Platform/AVFoundation/CaptureSession.h"
#include "Platform/AVFoundation/CaptureVideoPreviewLayer.h"
#include "Platform/AVFoundation/MovieHeader.h"
#include "Platform/AVFoundation/URLAsset.h"
#include "Platform/Foundation/RunLoop.h"

namespace avfoundation {
namespace {

namespace fs = std::filesystem;

// Flattens each outcome into one string, so a test can compare a whole sequence of captures, order
// included, with a plain vector.
class Recorder : public CapturePhotoCaptureDelegate {
 public:
  void captureOutputDidFinishProcessingPhoto(CapturePhotoOutput&, const CapturePhoto& photo,
                                             const platform::Status& error) override {
    const auto& data = photo.fileDataRepresentation();
    // The data is dereferenced only when the status is ok; a failed capture is recorded by its
    // message behind the "error: " prefix instead.
    answers.push_back(error.ok() ? std::string(data->begin(), data->end()) : "error: " + error.message());
  }
  std::vector<std::string> answers;
};

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder,
    // and the removal below clears what an earlier process with the same id left behind.
    folder_ = fs::temp_directory_path() / ("capture-test-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // The environment belongs to the whole process, so a source left set would give the next test a
  // camera it did not ask for.
  void TearDown() override {
    ::unsetenv(CaptureDevice::kSourceVariable);
    fs::remove_all(folder_);
  }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file when
  // the call returns.
  void write(const std::string& name, const std::string& bytes) { std::ofstream(folder_ / name) << bytes; }
  // The last argument makes setenv replace an earlier value, which lets one test switch folders.
  // setenv copies the string, so a temporary path is fine here.
  void useSource(const fs::path& folder) { ::setenv(CaptureDevice::kSourceVariable, folder.c_str(), 1); }
  static CaptureDevicePtr backCamera() {
    return CaptureDevice::defaultDevice(CaptureDeviceType::kBuiltInWideAngleCamera, MediaType::kVideo,
                                        CaptureDevicePosition::kBack);
  }

  fs::path folder_;
};

TEST_F(CaptureTest, ThereIsABackCameraOnlyWithASource) {
  ::unsetenv(CaptureDevice::kSourceVariable);
  // A variable that is unset and one that is set but empty both mean that there is no camera.
  EXPECT_EQ(backCamera(), nullptr);
  ::setenv(CaptureDevice::kSourceVariable, "", 1);
  EXPECT_EQ(backCamera(), nullptr);
  useSource(folder_);
  ASSERT_NE(backCamera(), nullptr);
  EXPECT_EQ(backCamera()->sourceFolder(), folder_.string());
  // With the source still set, asking for the front position or for audio finds nothing: the
  // folder stands only for a back video camera.
  EXPECT_EQ(CaptureDevice::defaultDevice(CaptureDeviceType::kBuiltInWideAngleCamera, MediaType::kVideo,
                                         CaptureDevicePosition::kFront),
            nullptr);
  EXPECT_EQ(CaptureDevice::defaultDevice(CaptureDeviceType::kBuiltInWideAngleCamera, MediaType::kAudio,
                                         CaptureDevicePosition::kBack),
            nullptr);
}

TEST_F(CaptureTest, AnUnreadableOrEmptySourceGivesNoInput) {
  useSource(folder_ / "missing");
  auto missing = CaptureDeviceInput::deviceInputWithDevice(backCamera());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.status().message().find("cannot be read"), std::string::npos);
  // Now the folder exists and can be read, but holds no photo, which is a different failure from
  // the missing folder above.
  write("notes.txt", "not a photo");
  useSource(folder_);
  EXPECT_FALSE(CaptureDeviceInput::deviceInputWithDevice(backCamera()).ok()) << "no JPEG in the folder";
  EXPECT_FALSE(CaptureDeviceInput::deviceInputWithDevice(nullptr).ok());
}

TEST_F(CaptureTest, CapturesAnswerLaterOnTheMainLoopWithPhotosInNameOrderWrapping) {
  // Written out of name order on purpose. The expected order is a.JPEG, b.jpg, c.jpeg: the
  // extension's case does not matter and c.png is left out.
  write("b.jpg", "second");
  write("a.JPEG", "first");
  write("c.png", "skipped");
  write("c.jpeg", "third");
  useSource(folder_);
  auto input = CaptureDeviceInput::deviceInputWithDevice(backCamera());
  ASSERT_TRUE(input.ok()) << input.status().message();
  auto session = CaptureSession::create();
  session->setSessionPreset(kCaptureSessionPresetPhoto);
  auto output = std::make_shared<CapturePhotoOutput>();
  ASSERT_TRUE(session->canAddInput(*input));
  session->addInput(*input);
  EXPECT_FALSE(session->canAddInput(*input)) << "one camera input";
  ASSERT_TRUE(session->canAddOutput(output));
  session->addOutput(output);
  EXPECT_FALSE(CaptureSession::create()->canAddOutput(output)) << "an output belongs to one session";

  auto recorder = std::make_shared<Recorder>();
  // Four captures over three photos, so the last one has to start again at "first".
  for (int i = 0; i < 4; ++i) output->capturePhotoWithSettings(CapturePhotoSettings(), recorder);
  EXPECT_TRUE(recorder->answers.empty()) << "not inside the caller's turn";
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(recorder->answers, (std::vector<std::string>{"first", "second", "third", "first"}));
}

// Another program may put a pipe where a photo or a movie was listed: each
// reader refuses it at once (the camera's on the main queue) instead of
// waiting for a writer.
TEST_F(CaptureTest, APipeInAFilesPlaceIsRefusedAtOnceByEveryReader) {
  // The file must be a regular one while the input is created, because that is when it is listed.
  // Only then is it swapped for a pipe of the same name; mkfifo fails on a name that exists, hence
  // the removal first.
  write("a.jpg", "photo");
  useSource(folder_);
  auto input = CaptureDeviceInput::deviceInputWithDevice(backCamera());
  ASSERT_TRUE(input.ok()) << input.status().message();
  const std::string pipe = (folder_ / "a.jpg").string();
  fs::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  struct Reader {
    const char* name;
    std::function<platform::Status()> read;
  };
  // The lambdas capture the input and the path by reference; both outlive the array.
  const Reader readers[] = {
      {"camera input", [&] { return (*input)->nextPhoto().status(); }},
      {"movie header", [&] { return MovieHeader::readFile(pipe).status(); }},
  };
  for (const Reader& r : readers) {
    const platform::Status status = r.read();
    EXPECT_FALSE(status.ok()) << r.name;
    EXPECT_NE(status.message().find(pipe + " is no regular file"), std::string::npos)
        << r.name << ": " << status.message();
  }
  // duration() returns a plain number, so a refused file shows up as 0.
  EXPECT_EQ(URLAsset(pipe).duration(), 0);
}

// A listed photo grown past the bound is refused, not read into memory.
TEST_F(CaptureTest, APhotoLargerThanTheBoundIsRefusedUnread) {
  write("a.jpg", "photo");
  useSource(folder_);
  auto input = CaptureDeviceInput::deviceInputWithDevice(backCamera());
  ASSERT_TRUE(input.ok()) << input.status().message();
  // Sparse: no disk is used for it.
  fs::resize_file(folder_ / "a.jpg", CaptureDeviceInput::kMaxPhotoBytes + 1);
  const auto photo = (*input)->nextPhoto();
  ASSERT_FALSE(photo.ok());
  EXPECT_EQ(photo.status().code(), platform::Status::Code::kResourceExhausted);
  // Cutting the file back to 5 bytes leaves exactly the original "photo", since growing it only
  // appended zeros. The same input must then deliver it, so a refusal does not spoil later reads.
  fs::resize_file(folder_ / "a.jpg", 5);
  const auto again = (*input)->nextPhoto();
  ASSERT_TRUE(again.ok()) << again.status().message();
  EXPECT_EQ(std::string(again->begin(), again->end()), "photo");
}

TEST_F(CaptureTest, CaptureWithoutInputOrDelegateIsHandled) {
  auto session = CaptureSession::create();
  auto output = std::make_shared<CapturePhotoOutput>();
  session->addOutput(output);
  auto recorder = std::make_shared<Recorder>();
  output->capturePhotoWithSettings(CapturePhotoSettings(), recorder);
  auto gone = std::make_shared<Recorder>();
  output->capturePhotoWithSettings(CapturePhotoSettings(), gone);
  // Drops the test's only reference while the capture is still queued; the loop then has to get
  // through that request as well.
  gone.reset();
  platform::RunLoop::main().runUntilIdle();
  ASSERT_EQ(recorder->answers.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(recorder->answers[0].rfind("error: ", 0), 0u);
}

TEST_F(CaptureTest, SessionRunsFromAnotherThreadAndPreviewPrefersItsBounds) {
  auto session = CaptureSession::create();
  // The join comes before isRunning() is read, so the start has finished by then. The lambda holds
  // its own shared pointer to the session.
  std::thread([session] { session->startRunning(); }).join();
  EXPECT_TRUE(session->isRunning());
  auto layer = std::make_shared<CaptureVideoPreviewLayer>(session);
  EXPECT_EQ(layer->preferredFrameSize(), (uikit::Size{0, 0}));
  layer->setFrame(uikit::Rect(10, 20, 300, 200));
  // Only the size of the frame counts; the origin (10, 20) plays no part.
  EXPECT_EQ(layer->preferredFrameSize(), (uikit::Size{300, 200}));
  EXPECT_EQ(layer->session(), session);
}

}  // namespace
}  // namespace avfoundation
