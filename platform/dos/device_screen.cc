/*
 * Carries out the screen, key, bell and delay calls on one device, made at the first open and kept
 * across closes; bell and delay have a way without it while no screen is open.
 */
#include "platform/dos/device_screen.h"

namespace kelvane {

DeviceScreenHost::~DeviceScreenHost() = default;

bool DeviceScreenHost::OpenScreen() {
  FlushConsoleText();
  if (!device_) device_ = MakeScreenDevice();
  if (!device_->Open()) return false;
  // A blink choice made while the screen was closed reaches the device here; with none made,
  // SetBlink is not called.
  if (blink_set_) device_->SetBlink(blink_);
  return true;
}

void DeviceScreenHost::ShowScreen(const PCSCREEN* cells, const CursorState& cursor) {
  if (screen_is_open()) device_->Show(cells, cursor);
}

void DeviceScreenHost::CloseScreen() {
  if (device_) device_->Close();
}

void DeviceScreenHost::SetBlink(bool blink) {
  blink_ = blink;
  blink_set_ = true;
  if (screen_is_open()) device_->SetBlink(blink);
}

KeyEvent DeviceScreenHost::ReadKey() {
  FlushConsoleText();
  // A key asked for before anything was drawn still needs the screen.
  if (!screen_is_open() && !OpenScreen()) return KeyEvent{KeyStroke{1, 27}, {}};  // as Esc: nothing can be typed
  return device_->ReadKey();
}

void DeviceScreenHost::Sound(uint16_t /*hertz*/) {
  if (screen_is_open()) {
    device_->Bell();
  } else {
    BellWithoutScreen();
  }
}

void DeviceScreenHost::NoSound() {}

EndEvent DeviceScreenHost::Delay(uint16_t milliseconds) {
  FlushConsoleText();
  if (screen_is_open()) return device_->Delay(milliseconds);
  WaitWithoutScreen(milliseconds);
  // The empty event tells the caller that no end was asked for during this wait.
  return {};
}

}  // namespace kelvane
