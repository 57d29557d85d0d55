// A button: title, attributed title, image and colours per state, with
// the current values following the state (falling back to normal).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/UIKit/AttributedString.h"
#include "Platform/UIKit/Control.h"
#include "Platform/UIKit/ImageView.h"
#include "Platform/UIKit/Label.h"
#include "Platform/UIKit/WebImageManager.h"

namespace uikit {

enum class ButtonType { kCustom, kSystem, kDetailDisclosure, kInfoLight, kContactAdd, kClose };

// The members keep what was set for each state apart from the views that show it, so the title
// label and image view can stay null until something asks for them.
class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::kCustom);
  // Returns a button owned by a shared_ptr from the start.
  static std::shared_ptr<Button> withType(ButtonType type) { return std::make_shared<Button>(type); }
  ButtonType buttonType() const { return type_; }

  void setTitle(std::optional<std::string> title, unsigned state = kControlStateNormal);
  std::optional<std::string> titleForState(unsigned state) const;
  std::optional<std::string> currentTitle() const;
  void setAttributedTitle(std::optional<AttributedString> title, unsigned state = kControlStateNormal);
  std::optional<AttributedString> attributedTitleForState(unsigned state) const;
  void setTitleColor(std::optional<Color> color, unsigned state = kControlStateNormal);
  std::optional<Color> titleColorForState(unsigned state) const;
  // Returns a plain Color where titleColorForState returns an optional, so a caller gets a usable
  // colour even when none was set.
  Color currentTitleColor() const;
  void setImage(ImagePtr image, unsigned state = kControlStateNormal);
  ImagePtr imageForState(unsigned state) const;
  ImagePtr currentImage() const;
  void setBackgroundImage(ImagePtr image, unsigned state = kControlStateNormal);
  ImagePtr backgroundImageForState(unsigned state) const;

  // The label showing the current title (made on first use).
  std::shared_ptr<Label> titleLabel();
  std::shared_ptr<ImageView> imageView();
  // The same, without making them: none before their first use.
  std::shared_ptr<Label> titleLabelIfLoaded() const { return titleLabel_; }
  std::shared_ptr<ImageView> imageViewIfLoaded() const { return imageView_; }

  EdgeInsets contentEdgeInsets;
  EdgeInsets imageEdgeInsets;
  EdgeInsets titleEdgeInsets;

  void setEnabled(bool enabled) override;
  void setSelected(bool selected) override;
  void setHighlighted(bool highlighted) override;
  Size intrinsicContentSize() const override;

  // Remote image for a state (see WebImageManager).
  void sd_setImageWithURL(const std::string& url, unsigned state, ImagePtr placeholder = nullptr,
                          unsigned options = 0,
                          std::function<void(ImagePtr, const std::string&, const std::string&)> completed = nullptr);
  // The reference points into imageRequest_, so copy the string if it must outlive the button or a
  // later request.
  const std::string& sd_imageURL() const { return imageRequest_.url(); }

 private:
  // Returning a pointer lets a caller tell a missing entry (null) from a stored one. The pointer
  // refers into the map, so it must not be kept after that entry is erased.
  template <typename T>
  static const T* lookup(const std::map<unsigned, T>& m, unsigned state);
  void refresh();

  ButtonType type_;
  // The value is itself optional, so a state can have an entry that holds no title, which differs
  // from having no entry.
  std::map<unsigned, std::optional<std::string>> titles_;
  std::map<unsigned, AttributedString> attributedTitles_;
  std::map<unsigned, Color> titleColors_;
  // An entry may hold a null image, so finding a key does not prove that there is an image to
  // draw.
  std::map<unsigned, ImagePtr> images_;
  std::map<unsigned, ImagePtr> backgroundImages_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  // One request serves the whole button, not one per state, which is why sd_imageURL takes no
  // state.
  WebImageRequest imageRequest_;
};

}  // namespace uikit
