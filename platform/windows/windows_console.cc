#include "platform/windows/windows_console.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/terminal_render.h"
#include "platform/windows/console_frame.h"
#include "platform/windows/console_keys.h"

namespace kelvane {

namespace {

// What the control handler, which runs on a thread of its own, hands to the
// main thread: the exit code of the end it asks for, and an event that wakes
// the main thread's waits.
std::atomic<int> pending_end{0};
// True from the start of the backup program until Kelvane next waits on its
// own: a Ctrl-C typed for the program can reach the handler's thread after
// the program has ended, and it is still the program's.
std::atomic<bool> child_running{false};
// The thread reading a line in line mode, whose read an interrupt cuts
// short; the lock keeps its handle open while the handler uses it.
std::mutex line_reader_lock;
HANDLE line_reader = nullptr;
std::atomic<int> handler_users{0};
HANDLE wake_event = nullptr;
// The thread of the last interrupt handled, which ends soon after.
std::atomic<HANDLE> handler_thread{nullptr};

static_assert(console_event::kCtrlC == CTRL_C_EVENT && console_event::kCtrlBreak == CTRL_BREAK_EVENT &&
              console_event::kClose == CTRL_CLOSE_EVENT && console_event::kLogoff == CTRL_LOGOFF_EVENT &&
              console_event::kShutdown == CTRL_SHUTDOWN_EVENT);

BOOL WINAPI OnControl(DWORD type) {
  const int code = 128 + EndOfControlEvent(type).signal;
  const bool interrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
  if (interrupt && child_running) return TRUE;  // the child's own
  int none = 0;
  pending_end.compare_exchange_strong(none, code);
  if (wake_event != nullptr) SetEvent(wake_event);
  if (interrupt) {
    HANDLE process = GetCurrentProcess(), self = nullptr;
    if (DuplicateHandle(process, GetCurrentThread(), process, &self, SYNCHRONIZE, FALSE, 0)) {
      HANDLE earlier = handler_thread.exchange(self);
      if (earlier != nullptr) CloseHandle(earlier);
    }
    std::lock_guard<std::mutex> hold(line_reader_lock);
    if (line_reader != nullptr) CancelSynchronousIo(line_reader);
    return TRUE;
  }
  // Returning would end the process at once, with the user's screen not
  // given back: the main thread ends it instead.
  Sleep(INFINITE);
  return TRUE;
}

void UseHandler(bool use) {
  if (use) {
    if (handler_users++ == 0) {
      if (wake_event == nullptr) wake_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      SetConsoleCtrlHandler(OnControl, TRUE);
    }
  } else if (--handler_users == 0 && pending_end == 0) {
    // Once an end is asked for, the handler stays: a second event must not
    // reach the default handler, which ends the process at once, and a
    // handler still waiting may hold the handler list's lock that taking it
    // off needs (a hang seen under wine).
    SetConsoleCtrlHandler(OnControl, FALSE);
  }
}

// The end a control event asked for, if one did.
EndEvent AskedEnd() {
  const int code = pending_end.load();
  if (code == 0) return {};
  const int signal = code - 128;
  return EndEvent{signal == 1 ? EndEvent::Kind::kHangUp : EndEvent::Kind::kSignal, signal};
}

// Whether this console is wine's, which shows a switch of screen buffers but
// does not bring the user's text back without the terminal's alternate screen.
bool IsWineConsole() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine's console passes the sequence on to its terminal but also counts its
// characters as text written, moving its cursor on. The cursor is noted
// before the sequence that enters the alternate screen and set back after
// the one that leaves it (the user's buffer takes no text in between), or
// the first line written after the full screen would wrap early by as many
// columns. Returns where the cursor was before the sequence.
COORD WriteVt(HANDLE out, std::string_view sequence, const COORD* put_back = nullptr) {
  CONSOLE_SCREEN_BUFFER_INFO before{};
  GetConsoleScreenBufferInfo(out, &before);
  DWORD mode = 0;
  if (!GetConsoleMode(out, &mode)) return before.dwCursorPosition;
  SetConsoleMode(out, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  std::wstring text(sequence.begin(), sequence.end());  // ASCII
  DWORD written = 0;
  WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  SetConsoleMode(out, mode);
  if (put_back != nullptr) SetConsoleCursorPosition(out, *put_back);
  return before.dwCursorPosition;
}

// The input mode of the full screen: Ctrl-C stays a control event (processed
// input), as it stays a signal on a Unix terminal; no line editing, no echo;
// resizes reported.
constexpr DWORD kRawInput = ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT;
// The output mode of a fresh screen buffer, which a program may have changed.
constexpr DWORD kPlainOutput = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

}  // namespace

struct WindowsConsole::Impl {
  bool open = false;
  bool wine = false;
  HANDLE user_out = INVALID_HANDLE_VALUE;  // the user's screen buffer
  COORD user_cursor{0, 0};                 // its cursor when the screen was taken (wine)
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE screen = INVALID_HANDLE_VALUE;  // ours
  DWORD input_mode = 0;
  bool blink = true;

  std::array<PCSCREEN, kScreenCells> shown{};
  std::array<PCSCREEN, kScreenCells> last{};
  CursorState last_cursor;
  bool have_last = false;
  bool full = true;  // the next frame redraws the whole window
  CONSOLE_CURSOR_INFO cursor_info{0, FALSE};
  SHORT window_columns = 0, window_lines = 0;
  KeyStroke repeated;  // a key held down, as the BIOS repeats it
  int repeats_left = 0;

  // Makes the buffer exactly as large as its window, so that no scroll bar
  // shows; true when the window size changed since the last frame.
  bool FitToWindow() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) return false;
    SHORT columns = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    SHORT lines = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    if (info.dwSize.X != columns || info.dwSize.Y != lines) {
      // The window first, then the buffer: a buffer may not be smaller than
      // its window.
      SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(lines - 1)};
      SetConsoleWindowInfo(screen, TRUE, &window);
      SetConsoleScreenBufferSize(screen, COORD{columns, lines});
    }
    bool changed = columns != window_columns || lines != window_lines;
    window_columns = columns;
    window_lines = lines;
    return changed;
  }

  void Draw(const PCSCREEN* cells, const CursorState& cursor) {
    if (FitToWindow()) full = true;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen, &info)) return;
    ConsoleLayout layout{window_columns, window_lines};
    ConsoleRegion r = ChangedRegion(layout, shown.data(), cells, full);
    if (!r.empty()) {
      // The whole region in one write of the console's cells.
      const int w = r.right - r.left + 1, h = r.bottom - r.top + 1;
      std::vector<CHAR_INFO> out(static_cast<size_t>(w) * h);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          CHAR_INFO& c = out[static_cast<size_t>(y) * w + x];
          int i = layout.CellAt(r.left + x, r.top + y);
          c.Char.UnicodeChar = i < 0 ? L' ' : static_cast<WCHAR>(UnicodeFromCp437(cells[i].CHARACTER));
          c.Attributes = i < 0 ? 7 : ConsoleAttribute(cells[i].ATTRIBUTE, blink);
        }
      }
      SMALL_RECT region{static_cast<SHORT>(info.srWindow.Left + r.left),
                        static_cast<SHORT>(info.srWindow.Top + r.top),
                        static_cast<SHORT>(info.srWindow.Left + r.right),
                        static_cast<SHORT>(info.srWindow.Top + r.bottom)};
      WriteConsoleOutputW(screen, out.data(), COORD{static_cast<SHORT>(w), static_cast<SHORT>(h)}, COORD{0, 0},
                          &region);
    }
    std::copy(cells, cells + kScreenCells, shown.begin());
    full = false;

    // The cursor, hidden when its cell is not in view. Wine does not pass
    // the height on to the terminal; Windows shows it.
    int x = cursor.x - 1, y = cursor.y - 1 - layout.cut();
    bool visible = cursor.visible() && layout.CellAt(x, y) >= 0;
    CONSOLE_CURSOR_INFO ci{CursorHeight(cursor.top, cursor.bottom), visible ? TRUE : FALSE};
    if (ci.dwSize != cursor_info.dwSize || ci.bVisible != cursor_info.bVisible) {
      SetConsoleCursorInfo(screen, &ci);
      cursor_info = ci;
    }
    if (visible)
      SetConsoleCursorPosition(screen, COORD{static_cast<SHORT>(info.srWindow.Left + x),
                                             static_cast<SHORT>(info.srWindow.Top + y)});
  }

  void Redraw() {
    full = true;
    if (have_last) Draw(last.data(), last_cursor);
  }

  // The one take-over of the console (at Open, after the child): this
  // screen buffer shown, whichever one a program made active; keys raw; the
  // output mode and the colour of text written as a fresh buffer has them.
  // What a program left in the cells stays; the next frame redraws whole.
  void TakeConsole() {
    SetConsoleActiveScreenBuffer(screen);
    SetConsoleMode(input, kRawInput);
    SetConsoleMode(screen, kPlainOutput);
    SetConsoleTextAttribute(screen, 7);
    cursor_info = CONSOLE_CURSOR_INFO{0, FALSE};
    full = true;
  }
};

WindowsConsole::WindowsConsole() : impl_(std::make_unique<Impl>()) {}

WindowsConsole::~WindowsConsole() { Close(); }

bool WindowsConsole::is_open() const { return impl_->open; }

bool WindowsConsole::Open() {
  Impl& m = *impl_;
  if (m.open) return true;
  // The console itself, whatever the standard handles were redirected to.
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (!GetConsoleScreenBufferInfo(out, &info) || in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) {
    CloseHandle(out);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    return false;
  }
  // Inheritable, so that the backup program can write into it.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            &inherit, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (screen == INVALID_HANDLE_VALUE) {
    CloseHandle(out);
    CloseHandle(in);
    return false;
  }
  m.user_out = out;
  m.input = in;
  m.input_mode = mode;
  m.screen = screen;
  m.wine = IsWineConsole();
  UseHandler(true);
  // The window of the new buffer as large as the user's.
  SMALL_RECT window{0, 0, static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left),
                    static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top)};
  SetConsoleWindowInfo(screen, TRUE, &window);
  if (m.wine) m.user_cursor = WriteVt(out, vt::kEnterAlternateScreen);
  m.TakeConsole();
  m.open = true;
  m.window_columns = m.window_lines = 0;
  return true;
}

void WindowsConsole::Show(const PCSCREEN* cells, const CursorState& cursor) {
  Impl& m = *impl_;
  if (!m.open) return;
  std::copy(cells, cells + kScreenCells, m.last.begin());
  m.last_cursor = cursor;
  m.have_last = true;
  m.Draw(cells, cursor);
}

void WindowsConsole::Close() {
  Impl& m = *impl_;
  if (!m.open) return;
  m.open = false;
  SetConsoleActiveScreenBuffer(m.user_out);
  if (m.wine) WriteVt(m.user_out, vt::kLeaveAlternateScreen, &m.user_cursor);
  CloseHandle(m.screen);
  FlushConsoleInputBuffer(m.input);
  m.repeats_left = 0;
  SetConsoleMode(m.input, m.input_mode);
  CloseHandle(m.input);
  CloseHandle(m.user_out);
  m.screen = m.input = m.user_out = INVALID_HANDLE_VALUE;
  m.have_last = false;
  UseHandler(false);
}

KeyEvent WindowsConsole::ReadKey() {
  Impl& m = *impl_;
  child_running = false;
  if (EndEvent end = AskedEnd()) return KeyEvent{{}, end};
  if (m.repeats_left > 0) {
    --m.repeats_left;
    return KeyEvent{m.repeated, {}};
  }
  while (true) {
    HANDLE waits[2] = {m.input, wake_event};
    DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (EndEvent end = AskedEnd()) return KeyEvent{{}, end};
    if (r != WAIT_OBJECT_0) continue;
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(m.input, &record, 1, &got))  // the console is gone
      return KeyEvent{{}, EndEvent{EndEvent::Kind::kHangUp, 1}};
    if (got == 0) continue;
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      m.Redraw();
      continue;
    }
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    ConsoleKeyEvent e{k.bKeyDown != FALSE, k.wVirtualKeyCode, static_cast<char16_t>(k.uChar.UnicodeChar),
                      k.dwControlKeyState};
    if (std::optional<KeyStroke> key = MapConsoleKey(e)) {
      m.repeated = *key;
      m.repeats_left = k.wRepeatCount > 1 ? k.wRepeatCount - 1 : 0;
      return KeyEvent{*key, {}};
    }
  }
}

void WindowsConsole::Bell() {
  if (!impl_->open) return;
  DWORD written = 0;
  // The bell is the console's own: written where no cell shows it.
  WriteConsoleW(impl_->screen, L"\a", 1, &written, nullptr);
}

EndEvent WindowsConsole::Delay(uint16_t milliseconds) {
  child_running = false;
  if (EndEvent end = AskedEnd()) return end;
  if (wake_event != nullptr) {
    WaitForSingleObject(wake_event, milliseconds);
  } else {
    Sleep(milliseconds);
  }
  return AskedEnd();
}

void WindowsConsole::SetBlink(bool blink) {
  if (impl_->blink == blink) return;
  impl_->blink = blink;
  if (impl_->open) impl_->Redraw();
}

void WindowsConsole::SuspendForChild(void* std_handles[3]) {
  Impl& m = *impl_;
  child_running = true;
  if (!m.open) return;
  SetConsoleMode(m.input, m.input_mode);
  std_handles[1] = m.screen;
  std_handles[2] = m.screen;
}

EndEvent WindowsConsole::ResumeAfterChild() {
  Impl& m = *impl_;
  if (m.open) m.TakeConsole();
  return AskedEnd();
}

void WindowsConsole::WriteText(std::string_view text) {
  Impl& m = *impl_;
  if (!m.open) return;
  std::wstring wide;
  for (char c : text) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b == '\n') {
      wide += L"\r\n";
    } else if (b == 7 || b == 8 || b == 9 || b == 13) {
      wide += static_cast<wchar_t>(b);  // acts, as on the console's own text
    } else {
      wide += static_cast<wchar_t>(UnicodeFromCp437(b));
    }
  }
  DWORD written = 0;
  WriteConsoleW(m.screen, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  CONSOLE_CURSOR_INFO shown{CursorHeight(6, 7), TRUE};
  SetConsoleCursorInfo(m.screen, &shown);
  m.cursor_info = CONSOLE_CURSOR_INFO{0, FALSE};
  m.full = true;
}

void WindowsConsole::DropTypedKeys() {
  Impl& m = *impl_;
  if (!m.open) return;
  FlushConsoleInputBuffer(m.input);
  m.repeats_left = 0;
}

EndEvent WindowsConsole::ReadTypedLine(void* input, wchar_t* buffer, unsigned long size, unsigned long* got) {
  *got = 0;
  child_running = false;
  UseHandler(true);
  HANDLE self = nullptr;
  HANDLE process = GetCurrentProcess();
  DuplicateHandle(process, GetCurrentThread(), process, &self, 0, FALSE, DUPLICATE_SAME_ACCESS);
  {
    std::lock_guard<std::mutex> hold(line_reader_lock);
    line_reader = self;
  }
  EndEvent end = AskedEnd();
  const BOOL read = !end && ReadConsoleW(input, buffer, size, got, nullptr);
  {
    std::lock_guard<std::mutex> hold(line_reader_lock);
    line_reader = nullptr;
  }
  const DWORD error = read ? 0 : GetLastError();
  if (self != nullptr) CloseHandle(self);
  if (!end) end = AskedEnd();
  // Windows ends a line read at Ctrl-C or Ctrl-Break by itself, maybe long
  // before the handler has run on its own thread (a busy machine): a console
  // line holds at least its line end, so an empty or aborted read is such an
  // interrupt, whose handler is waited for and which ends the program even
  // if the handler never comes.
  const bool interrupted = (read && *got == 0) || error == ERROR_OPERATION_ABORTED;
  if (!end && interrupted) {
    if (wake_event != nullptr) WaitForSingleObject(wake_event, 5000);
    end = AskedEnd();
    if (!end) end = EndEvent{EndEvent::Kind::kSignal, 2};
  }
  UseHandler(false);
  if (end) *got = 0;
  return end;
}

void WindowsConsole::AwaitControlHandler() {
  HANDLE thread = handler_thread.exchange(nullptr);
  if (thread == nullptr) return;
  WaitForSingleObject(thread, 1000);
  CloseHandle(thread);
}

void WindowsConsole::IgnoreInterruptsForChild(bool ignore) {
  UseHandler(ignore);
  child_running = ignore;
}

}  // namespace kelvane
