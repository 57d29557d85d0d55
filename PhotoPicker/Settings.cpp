/*
 * Keeps the picker's options as a tree whose values and branches come into being when first read.
 * Getters go through lazy, which fills an empty slot with a default and afterwards returns what is
 * stored; branch does the same for nested objects. Reading can therefore change the tree, so
 * threads that share one need their own locking. Defaults derived from other options are frozen at
 * first read, so those options have to be set beforehand.
 */
#include "PhotoPicker/Settings.h"

#include <limits>

#include "Platform/UIKit/Font.h"
#include "Platform/UIKit/View.h"

namespace photopicker {

namespace {

// The stored value, or the default computed now and kept.
template <class T, class Make>
T& lazy(std::optional<T>& slot, Make make) {
  // A value set earlier wins and make is not run. The result refers into the slot itself, so it
  // must not be used after the settings object is gone.
  if (!slot) slot = make();
  return *slot;
}

template <class T>
T& branch(std::shared_ptr<T>& slot) {
  // Held by pointer, so the returned reference stays good until the slot is given another object.
  if (!slot) slot = std::make_shared<T>();
  return *slot;
}

// Sets only font and colour; other attributes keep their defaults.
uikit::TextAttributes attributes(double size, const uikit::Color& colour) {
  uikit::TextAttributes a;
  a.font = uikit::Font::systemFont(size);
  a.foregroundColor = colour;
  return a;
}

}  // namespace

// ---- theme ----

const uikit::Color& Settings::Theme::backgroundColor() {
  return lazy(backgroundColor_, [] { return uikit::Color::systemBackground(); });
}

const uikit::Color& Settings::Theme::selectionFillColor() {
  // A temporary view is made just to ask for the default tint. The lambda returns by value, so the
  // colour outlives that view.
  return lazy(selectionFillColor_, [] { return uikit::View().tintColor(); });
}

const uikit::Color& Settings::Theme::selectionStrokeColor() {
  return lazy(selectionStrokeColor_, [] { return uikit::Color::white(); });
}

const uikit::Color& Settings::Theme::selectionShadowColor() {
  return lazy(selectionShadowColor_, [] { return uikit::Color::tertiarySystemBackground(); });
}

Settings::Theme::SelectionStyle Settings::Theme::selectionStyle() {
  return lazy(selectionStyle_, [] { return SelectionStyle::kChecked; });
}

const uikit::TextAttributes& Settings::Theme::previewTitleAttributes() {
  return lazy(previewTitleAttributes_, [] { return attributes(16, uikit::Color::label()); });
}

const uikit::TextAttributes& Settings::Theme::previewSubtitleAttributes() {
  return lazy(previewSubtitleAttributes_, [] { return attributes(12, uikit::Color::secondaryLabel()); });
}

const uikit::TextAttributes& Settings::Theme::albumTitleAttributes() {
  return lazy(albumTitleAttributes_, [] { return attributes(18, uikit::Color::label()); });
}

// ---- selection ----

std::int64_t Settings::Selection::max() {
  // In effect no upper limit. Code that adds to this value has to mind overflow, since it is
  // already the largest 64-bit integer.
  return lazy(max_, [] { return std::numeric_limits<std::int64_t>::max(); });
}

std::int64_t Settings::Selection::min() {
  return lazy(min_, [] { return std::int64_t{1}; });
}

bool Settings::Selection::unselectOnReachingMax() {
  return lazy(unselectOnReachingMax_, [] { return false; });
}

// ---- list ----

int Settings::List::defaultCellsPerRow(uikit::UserInterfaceSizeClass vertical,
                                       uikit::UserInterfaceSizeClass horizontal) {
  using SizeClass = uikit::UserInterfaceSizeClass;
  if (vertical == SizeClass::kRegular && horizontal == SizeClass::kRegular) return 7;
  if (vertical == SizeClass::kCompact && horizontal == SizeClass::kCompact) return 5;
  // Mixed size classes end here, such as a phone held upright with regular height and compact
  // width.
  return 3;
}

double Settings::List::spacing() {
  return lazy(spacing_, [] { return 2.0; });
}

const Settings::List::CellsPerRow& Settings::List::cellsPerRow() {
  // Stores a function, not a number, so the count can follow the size classes when they change.
  return lazy(cellsPerRow_, [] { return CellsPerRow(&List::defaultCellsPerRow); });
}

// ---- fetch ----

const photos::FetchOptionsPtr& Settings::Fetch::Album::options() {
  return lazy(options_, [] { return photos::FetchOptionsPtr(std::make_shared<const photos::FetchOptions>()); });
}

const std::vector<photos::AssetCollectionFetchResultPtr>& Settings::Fetch::Album::fetchResults() {
  // The fetch runs at the first read and its result is kept, so album options set afterwards no
  // longer affect it. Capturing this is fine because lazy runs the lambda before returning.
  return lazy(fetchResults_, [this] {
    return std::vector<photos::AssetCollectionFetchResultPtr>{photos::AssetCollection::fetchAssetCollections(
        photos::AssetCollectionType::kSmartAlbum, photos::AssetCollectionSubtype::kSmartAlbumUserLibrary,
        options())};
  });
}

const std::set<Settings::Fetch::Assets::MediaTypes>& Settings::Fetch::Assets::supportedMediaTypes() {
  // Videos are left out unless the caller adds them to the set.
  return lazy(supportedMediaTypes_, [] { return std::set<MediaTypes>{MediaTypes::kImage}; });
}

const photos::FetchOptionsPtr& Settings::Fetch::Assets::options() {
  // Supported media types changed after the first read do not reach these options, because the
  // built object is stored.
  return lazy(options_, [this] {
    photos::FetchOptions o;
    o.sortDescriptors = {platform::SortDescriptor{"creationDate", false}};
    std::vector<photos::MediaType> types;
    for (MediaTypes t : supportedMediaTypes()) {
      // Whatever is not kImage becomes kVideo, so a further media type would need a case of its
      // own. The source is a set, so no type is listed twice.
      types.push_back(t == MediaTypes::kImage ? photos::MediaType::kImage : photos::MediaType::kVideo);
    }
    o.mediaTypes = std::move(types);
    // The options are shared as const: to alter them, a caller puts a new object in place.
    return photos::FetchOptionsPtr(std::make_shared<const photos::FetchOptions>(std::move(o)));
  });
}

const photos::ImageRequestOptionsPtr& Settings::Fetch::Preview::photoOptions() {
  return lazy(photoOptions_, [] {
    photos::ImageRequestOptions o;
    // Lets the photo library download an original that is kept only in iCloud, which would
    // otherwise not arrive in full.
    o.networkAccessAllowed = true;
    return photos::ImageRequestOptionsPtr(std::make_shared<const photos::ImageRequestOptions>(o));
  });
}

const photos::LivePhotoRequestOptionsPtr& Settings::Fetch::Preview::livePhotoOptions() {
  return lazy(livePhotoOptions_, [] {
    photos::LivePhotoRequestOptions o;
    o.networkAccessAllowed = true;
    return photos::LivePhotoRequestOptionsPtr(std::make_shared<const photos::LivePhotoRequestOptions>(o));
  });
}

const photos::VideoRequestOptionsPtr& Settings::Fetch::Preview::videoOptions() {
  return lazy(videoOptions_, [] {
    photos::VideoRequestOptions o;
    o.networkAccessAllowed = true;
    return photos::VideoRequestOptionsPtr(std::make_shared<const photos::VideoRequestOptions>(o));
  });
}

// A branch that is not asked for is not allocated.
Settings::Fetch::Album& Settings::Fetch::album() { return branch(album_); }
Settings::Fetch::Assets& Settings::Fetch::assets() { return branch(assets_); }
Settings::Fetch::Preview& Settings::Fetch::preview() { return branch(preview_); }

// ---- dismiss, preview ----

bool Settings::Dismiss::enabled() {
  return lazy(enabled_, [] { return true; });
}

bool Settings::Dismiss::allowSwipe() {
  return lazy(allowSwipe_, [] { return false; });
}

bool Settings::Preview::enabled() {
  return lazy(enabled_, [] { return true; });
}

// ---- root ----

const std::shared_ptr<Settings>& Settings::shared() {
  // A function-local static is initialised once, safely under concurrent use.
  static const auto& instance = *new std::shared_ptr<Settings>(std::make_shared<Settings>());
  // The pointer is allocated on the heap and not freed, so it stays usable while other statics are
  // destroyed at exit. Callers share one tree, and a change made through it is seen by all of
  // them.
  return instance;
}

// Since branches appear on demand, a chain such as fetch().preview().photoOptions() needs no null
// checks between the steps.
Settings::Theme& Settings::theme() { return branch(theme_); }
Settings::Selection& Settings::selection() { return branch(selection_); }
Settings::List& Settings::list() { return branch(list_); }
Settings::Fetch& Settings::fetch() { return branch(fetch_); }
Settings::Dismiss& Settings::dismiss() { return branch(dismiss_); }
Settings::Preview& Settings::preview() { return branch(preview_); }

}  // namespace photopicker
