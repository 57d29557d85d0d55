/*
 * Tracks the shared keyboard's visibility and frame and announces changes as notifications. show
 * and hide store the new state before posting, so an observer that asks the keyboard sees the end
 * frame. reset clears the state without posting.
 */
#include "Platform/UIKit/Keyboard.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/Device.h"

namespace uikit {

Keyboard& Keyboard::shared() {
  static auto& k = *new Keyboard();
  return k;
}

void Keyboard::post(const char* name, const Rect& begin, const Rect& end) {
  platform::NotificationCenter::defaultCenter().post(
      name, {{kKeyboardFrameBeginUserInfoKey, boxRect(begin)},
             {kKeyboardFrameEndUserInfoKey, boxRect(end)},
             {kKeyboardAnimationDurationUserInfoKey, platform::Value(0.25)}});
}

void Keyboard::show(double height) {
  Size screen = Device::current().screenSize;
  // Just below the screen, where an appearing keyboard starts: at height 300 on a screen 800 high,
  // it moves from y 800 to y 500.
  Rect hidden(0, screen.height, screen.width, height);
  Rect end(0, screen.height - height, screen.width, height);
  Rect begin = visible_ ? frame_ : hidden;
  if (visible_ && begin == end) return;
  bool wasVisible = visible_;
  visible_ = true;
  frame_ = end;
  post(kKeyboardWillChangeFrameNotification, begin, end);
  post(kKeyboardWillShowNotification, begin, end);
  // A change of height while visible posts only the two will notifications.
  if (!wasVisible) post(kKeyboardDidShowNotification, begin, end);
}

void Keyboard::hide() {
  // During a transfer the keyboard stays up, so the next input's show posts nothing if the frame
  // is the same.
  if (!visible_ || transferring) return;
  Size screen = Device::current().screenSize;
  Rect begin = frame_;
  Rect end(0, screen.height, screen.width, frame_.height());
  visible_ = false;
  frame_ = end;
  post(kKeyboardWillChangeFrameNotification, begin, end);
  post(kKeyboardWillHideNotification, begin, end);
  post(kKeyboardDidHideNotification, begin, end);
}

void Keyboard::reset() {
  visible_ = false;
  transferring = false;
  frame_ = Rect();
}

}  // namespace uikit
