/*
 * Passes screen calls to one device, made at the first open and kept through a close for the next.
 * While it is closed, drawing does nothing, a key read opens it, and sound and waits fall back to
 * the host's own hooks.
 */
#include "platform/host/device_screen.h"

#include "platform/dos/pc_keys.h"

namespace kelvane {

DeviceScreen::~DeviceScreen() = default;

FullScreen DeviceScreen::OpenScreen() {
  FlushConsoleText();
  if (!device_) device_ = MakeScreenDevice();
  if (!device_->Open()) return FullScreen::kNowhere;
  // Sent at every successful open, so a choice made while the screen was closed still reaches the
  // device; without one, nothing is sent.
  if (blink_set_) device_->SetBlink(blink_);
  return FullScreen::kHere;
}

void DeviceScreen::ShowScreen(const PCSCREEN* cells, const CursorState& cursor) {
  if (screen_is_open()) device_->Show(cells, cursor);
}

void DeviceScreen::CloseScreen() {
  if (device_) device_->Close();
}

void DeviceScreen::WriteOnScreen(std::string_view text) {
  if (screen_is_open()) device_->WriteText(text);
}

void DeviceScreen::DropTypedKeys() {
  if (screen_is_open()) device_->DropTypedKeys();
}

void DeviceScreen::SetBlink(bool blink) {
  blink_ = blink;
  blink_set_ = true;
  if (screen_is_open()) device_->SetBlink(blink);
}

KeyEvent DeviceScreen::ReadKey() {
  FlushConsoleText();
  // A key asked for before anything was drawn still needs the screen.
  if (!screen_is_open() && OpenScreen() != FullScreen::kHere)
    return KeyEvent{KeyForChar(27), {}};  // as Esc: nothing can be typed
  return device_->ReadKey();
}

void DeviceScreen::Sound(uint16_t /*hertz*/) {
  if (screen_is_open()) {
    device_->Bell();
  } else {
    BellWithoutScreen();
  }
}

void DeviceScreen::NoSound() {}

EndEvent DeviceScreen::Wait(uint16_t milliseconds) {
  FlushConsoleText();
  if (screen_is_open()) return device_->Delay(milliseconds);
  WaitWithoutScreen(milliseconds);
  // An empty EndEvent is kNone, so a wait off the device never reports an end.
  return {};
}

}  // namespace kelvane
