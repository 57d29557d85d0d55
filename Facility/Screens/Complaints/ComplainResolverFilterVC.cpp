/*
 * Refreshes the staff filter when it appears with a tree already present, recomputing Apply too,
 * and registers its scene.
 */
#include "Facility/Screens/Complaints/ComplainResolverFilterVC.h"

void ComplainResolverFilterVC::refreshPresentData() {
  updateApplyButtonState();
  showHideClearAllButton();
  reloadLeftTable();
  reloadRightTable();
}

void ComplainResolverFilterVC::registerScene() {
  registerFilterScene(kStoryboard, "ComplainResolverFilterVC", [] { return std::make_shared<ComplainResolverFilterVC>(); });
}
