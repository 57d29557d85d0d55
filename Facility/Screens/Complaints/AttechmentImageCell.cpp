/*
 * Shows one picked photo as a round thumbnail and keeps at most one image request on record.
 * showAsset drops the earlier request, asks for the new photo and stores its id along with a weak
 * link to the manager that issued it; cancelImageRequest needs both, and the destructor runs it
 * too. registerNib builds the cell in code and has to run before the nib is looked up by name.
 */
#include "Facility/Screens/Complaints/AttechmentImageCell.h"

#include "Facility/Support/AppColor.h"
#include "Facility/Widgets/TapActions.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UIKit/Device.h"
#include "Platform/UIKit/Image.h"
#include "Platform/UIKit/Nib.h"

AttechmentImageCell::~AttechmentImageCell() { cancelImageRequest(); }

void AttechmentImageCell::actionCloseButton() {
  // A copy: the closure may hand this cell another one.
  if (const auto action = closeButtonTapped) action();
}

void AttechmentImageCell::cancelImageRequest() {
  // The id doubles as the flag for a request on record. A delivery does not clear it, so a request
  // that has already delivered may be cancelled here as well.
  if (requestId_ == photos::kInvalidImageRequestID) return;
  if (auto manager = manager_.lock()) manager->cancelImageRequest(requestId_);
  requestId_ = photos::kInvalidImageRequestID;
}

void AttechmentImageCell::showAsset(const photos::AssetPtr& asset) {
  // Comes before the null check, so a null asset still stops the previous photo's request.
  cancelImageRequest();
  if (!asset) return;
  auto manager = photos::ImageManager::defaultManager();
  manager_ = manager;
  std::weak_ptr<AttechmentImageCell> weak = sharedAs<AttechmentImageCell>();
  // At the view's size in pixels, as the picker's grid asks: the photo
  // whole would be held for a thumbnail (an 8192x8192 one 256 MiB). A view
  // not yet sized takes the cell's, which holds it.
  auto view = imgAttechment.lock();
  uikit::Size points = view ? view->bounds().size : uikit::Size{};
  // Negated comparisons, so that a NaN side falls back to the cell's size just as a zero or
  // negative one does.
  if (!(points.width > 0) || !(points.height > 0)) points = bounds().size;
  requestId_ = manager->requestImage(asset, uikit::Device::pixelSize(points), photos::ImageContentMode::kAspectFill,
                                     nullptr,
                                     [weak](uikit::ImagePtr image, const photos::ImageResultInfo&) {
                                       auto self = weak.lock();
                                       if (!self || !image) return;
                                       if (auto view = self->imgAttechment.lock()) view->setImage(image);
                                     });
}

void AttechmentImageCell::awakeFromNib() {
  uikit::CollectionViewCell::awakeFromNib();
  std::weak_ptr<AttechmentImageCell> weak = sharedAs<AttechmentImageCell>();
  platform::RunLoop::main().async([weak] {
    auto self = weak.lock();
    auto container = self ? self->imgContainerView.lock() : nullptr;
    if (!container) return;
    container->layer().borderColor = AppColor::darkGray();
    container->layer().borderWidth = kBorderWidth;
    // Half the height turns the square container into a circle: the nib's 46 points give a radius
    // of 23.
    container->layer().cornerRadius = container->bounds().height() / 2;
    container->setClipsToBounds(true);
  });
}

void AttechmentImageCell::registerNib() {
  uikit::Image::registerNamed(kCloseImage, uikit::Image::filled({14, 14}, AppColor::darkGray()));
  if (uikit::Nib::isRegistered(kNibName)) return;
  uikit::Nib::registerNib(kNibName, [](const std::shared_ptr<uikit::Object>&) {
    auto cell = std::make_shared<AttechmentImageCell>(uikit::Rect(0, 0, 50, 50));
    auto container = std::make_shared<uikit::View>(uikit::Rect(0, 4, 46, 46));
    auto image = std::make_shared<uikit::ImageView>(uikit::Rect(0, 0, 46, 46));
    image->setContentMode(uikit::ContentMode::kScaleAspectFill);
    auto close = uikit::Button::withType(uikit::ButtonType::kCustom);
    close->setFrame(uikit::Rect(36, 0, 14, 14));
    close->setImage(uikit::Image::named(kCloseImage));
    close->setAccessibilityIdentifier("btnCloseAttachment");
    container->addSubview(image);
    cell->contentView()->addSubview(container);
    // Added to the content view and not to the container, whose clipping would cut it off: the
    // button spans x 36 to 50 and y 0 to 14, the container x 0 to 46 and y 4 to 50.
    cell->contentView()->addSubview(close);
    // The cell owns the button through its content view, so a strong capture would form a cycle.
    std::weak_ptr<AttechmentImageCell> weak = cell;
    TapActions::addAction(close, [weak](uikit::Button&) {
      if (auto c = weak.lock()) c->actionCloseButton();
    });
    uikit::NibContents contents;
    contents.topLevelObjects.push_back(cell);
    contents.outlets = {
        {"imgAttechment", [weak, image] { if (auto c = weak.lock()) c->imgAttechment = image; }},
        {"imgContainerView", [weak, container] { if (auto c = weak.lock()) c->imgContainerView = container; }},
    };
    return contents;
  });
}
