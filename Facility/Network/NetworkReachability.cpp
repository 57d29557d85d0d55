/*
 * Tracks whether the network can be reached, as a flag that platform statuses update on the main
 * queue.
 */
#include "Facility/Network/NetworkReachability.h"

#include "Platform/Foundation/DispatchQueue.h"

NetworkReachability& NetworkReachability::shared() {
  // Held by a shared_ptr because startListening uses weak_from_this, which gives an empty pointer,
  // and so ignored statuses, for an object not owned that way.
  static auto& instance = *new std::shared_ptr<NetworkReachability>(std::make_shared<NetworkReachability>());
  return *instance;
}

NetworkReachability::NetworkReachability() : vwNoInternet(NoInternetConnectionView::loadFromNib()) {}

void NetworkReachability::startListening() {
  if (reachabilityManager) reachabilityManager->stopListening();
  reachabilityManager = platform::NetworkReachabilityManager::create();
  // With no manager, the flag keeps its last value.
  if (!reachabilityManager) return;
  // Weak, so the listener does not keep this object alive through the manager it owns.
  std::weak_ptr<NetworkReachability> weak = weak_from_this();
  reachabilityManager->startListening(platform::DispatchQueue::main(), [weak](platform::ReachabilityStatus status) {
    if (auto self = weak.lock()) self->update(status);
  });
}

void NetworkReachability::update(platform::ReachabilityStatus status) {
  isNetworkReachable = status == platform::ReachabilityStatus::kReachableEthernetOrWiFi ||
                       status == platform::ReachabilityStatus::kReachableCellular;
}

void NetworkReachability::reset() {
  if (reachabilityManager) reachabilityManager->stopListening();
  reachabilityManager.reset();
  isNetworkReachable = true;
}
