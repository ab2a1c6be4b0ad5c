// The full screen on a real device (a Unix terminal, a Windows console): the
// small interface each device implements, and the screen part of every host
// that has such a device, written once.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/host/host.h"

namespace kelvane {

// A text screen a host takes over for the full screen, with its keys.
class ScreenDevice {
 public:
  virtual ~ScreenDevice() = default;
  // Takes the device over; false when there is none (nothing is changed then).
  virtual bool Open() = 0;
  virtual bool is_open() const = 0;
  // Shows the cells and the cursor; only while open.
  virtual void Show(const PCSCREEN* cells, const CursorState& cursor) = 0;
  // Gives the user's screen and modes back; safe when not open.
  virtual void Close() = 0;
  // Waits for one key, or for the end of the program; only while open.
  virtual KeyEvent ReadKey() = 0;
  virtual void Bell() = 0;
  // A real wait, cut short by an end, which it returns; only while open.
  virtual EndEvent Delay(uint16_t milliseconds) = 0;
  // Whether attribute bit 7 blinks (true) or brightens the background.
  virtual void SetBlink(bool blink) = 0;
  // See HostScreen::WriteOnScreen and DropTypedKeys; only while open.
  virtual void WriteText(std::string_view cp437_text) = 0;
  virtual void DropTypedKeys() = 0;
};

// The screen part of a host with a screen device: the device is made when the
// screen is first opened; the blink bit set before that is kept for it; a key
// asked for before anything was drawn opens the screen first. The host gives
// what only it has: its console text held back, the bell and a wait while the
// screen is not shown, and the video mode.
class DeviceScreen : public HostScreen {
 public:
  ~DeviceScreen() override;

  FullScreen OpenScreen() override;
  void ShowScreen(const PCSCREEN* cells, const CursorState& cursor) override;
  void CloseScreen() override;
  void WriteOnScreen(std::string_view text) override;
  void DropTypedKeys() override;
  void SetBlink(bool blink) override;
  KeyEvent ReadKey() override;
  void Sound(uint16_t hertz) override;
  void NoSound() override;

  // The host clock's wait: on the device while the screen is shown (where
  // keys and signals arrive), else a plain one.
  EndEvent Wait(uint16_t milliseconds);
  // The device once made, else null.
  ScreenDevice* device() const { return device_.get(); }

 protected:
  // The host's device, made at the first OpenScreen.
  virtual std::unique_ptr<ScreenDevice> MakeScreenDevice() = 0;
  // Writes out the console text held back (before the screen changes hands
  // and before every wait, so that a prompt is seen).
  virtual void FlushConsoleText() = 0;
  // The bell while the user's own screen is shown: in the console text.
  virtual void BellWithoutScreen() = 0;
  // A plain wait while the user's own screen is shown.
  virtual void WaitWithoutScreen(uint16_t milliseconds) = 0;
  bool screen_is_open() const { return device_ && device_->is_open(); }

 private:
  std::unique_ptr<ScreenDevice> device_;
  bool blink_ = true;
  bool blink_set_ = false;
};

// The clock's wait for a host with a screen device, written once: the
// screen's (see DeviceScreen::Wait). Each host's clock part adds the date
// and the time.
class DeviceClock : public HostClock {
 public:
  explicit DeviceClock(DeviceScreen& screen) : screen_(screen) {}
  EndEvent Delay(uint16_t milliseconds) override { return screen_.Wait(milliseconds); }

 private:
  DeviceScreen& screen_;
};

}  // namespace kelvane
