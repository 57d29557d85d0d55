/*
 * Answers two questions: whether camera or microphone access is granted, and which camera exists.
 * Access state is process-wide, guarded by one mutex, and changed by requests run on a dedicated
 * queue. The camera is looked up from the environment at each call and does not consult the access
 * state.
 */
#include "Platform/AVFoundation/CaptureDevice.h"

#include <mutex>

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Environment.h"

namespace avfoundation {
namespace {

struct Access {
  std::mutex mu;
  AuthorizationStatus current[2] = {AuthorizationStatus::kNotDetermined, AuthorizationStatus::kNotDetermined};
  // The answer the next first-time request will receive, shared by both media types.
  AuthorizationStatus granted = AuthorizationStatus::kAuthorized;
};

Access& access() {
  static Access* a = new Access();  // lives to the end of the process
  return *a;
}

// Index into Access::current: video is 0, audio is 1.
int slot(MediaType type) { return type == MediaType::kAudio ? 1 : 0; }

const platform::DispatchQueuePtr& accessQueue() {
  static auto* queue = new platform::DispatchQueuePtr(platform::DispatchQueue::create("avfoundation.access"));
  return *queue;
}

}  // namespace

AuthorizationStatus CaptureDevice::authorizationStatusForMediaType(MediaType mediaType) {
  std::lock_guard<std::mutex> lock(access().mu);
  return access().current[slot(mediaType)];
}

void CaptureDevice::requestAccessForMediaType(MediaType mediaType, std::function<void(bool granted)> handler) {
  accessQueue()->async([mediaType, handler = std::move(handler)] {
    AuthorizationStatus answer;
    {
      std::lock_guard<std::mutex> lock(access().mu);
      // An answered question is not asked again.
      auto& current = access().current[slot(mediaType)];
      // The answer is read when the job runs, not when access was requested. Once stored it
      // sticks: after a denied request, setting the granted status to authorized still yields
      // denied until resetAuthorization.
      if (current == AuthorizationStatus::kNotDetermined) current = access().granted;
      answer = current;
    }
    // Called after the lock is released, since the mutex is not recursive and a handler may well
    // ask for the authorization status.
    if (handler) handler(answer == AuthorizationStatus::kAuthorized);
  });
}

void CaptureDevice::setGrantedStatus(AuthorizationStatus status) {
  std::lock_guard<std::mutex> lock(access().mu);
  access().granted = status;
}

void CaptureDevice::resetAuthorization() {
  std::lock_guard<std::mutex> lock(access().mu);
  access().current[0] = access().current[1] = AuthorizationStatus::kNotDetermined;
  access().granted = AuthorizationStatus::kAuthorized;
}

CaptureDevicePtr CaptureDevice::defaultDevice(CaptureDeviceType type, MediaType mediaType,
                                              CaptureDevicePosition position) {
  if (type != CaptureDeviceType::kBuiltInWideAngleCamera || mediaType != MediaType::kVideo ||
      position != CaptureDevicePosition::kBack) {
    return nullptr;
  }
  auto folder = platform::Environment::nonEmptyValue(platform::Environment::Variable::kFacilityCamera);
  if (!folder) return nullptr;
  return std::make_shared<CaptureDevice>(std::move(*folder));
}

}  // namespace avfoundation
