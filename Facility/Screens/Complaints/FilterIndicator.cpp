/*
 * Switches a filter button between its filtered and unfiltered look, icon and label in one call so
 * that the two agree. Either view may be null and is then skipped. The icons are looked up by
 * name, so registerImages has to run before show.
 */
#include "Facility/Screens/Complaints/FilterIndicator.h"

#include <string>

#include "Facility/Support/AppColor.h"
#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/Image.h"

void FilterIndicator::show(const std::shared_ptr<uikit::ImageView>& icon, const std::shared_ptr<uikit::Label>& title,
                           bool filtered) {
  if (icon) icon->setImage(uikit::Image::named(filtered ? kBlueFilter : kGrayFilter));
  if (title) {
    title->setText(std::string(filtered ? "Filtered" : "Filter"));
    title->setFont(uikit::Font::namedOrSystem(filtered ? "Gotham-Medium" : "Gotham-Book", 13));
    title->setTag(filtered ? 9 : 2);
    title->setTextColor(filtered ? AppColor::darkBlue() : AppColor::darkGray());
  }
}

void FilterIndicator::registerImages() {
  uikit::Image::registerNamed(kGrayFilter, uikit::Image::filled({16, 16}, AppColor::darkGray()));
  uikit::Image::registerNamed(kBlueFilter, uikit::Image::filled({16, 16}, AppColor::darkBlue()));
}
