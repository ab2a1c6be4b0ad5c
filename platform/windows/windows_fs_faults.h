// The file calls through which the Windows host saves a file, gathered so
// that a test can make any one of them fail and check that the old content
// survives. Not for the program itself: it always runs on the real calls.
#pragma once

#include <windows.h>

namespace kelvane {

// Each call has the meaning and the result convention (failure with
// GetLastError set) of the Windows call of the same name.
struct WindowsFsOps {
  HANDLE(WINAPI* CreateFileW)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
  BOOL(WINAPI* WriteFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
  BOOL(WINAPI* FlushFileBuffers)(HANDLE);
  BOOL(WINAPI* CloseHandle)(HANDLE);
  BOOL(WINAPI* SetEndOfFile)(HANDLE);
  BOOL(WINAPI* SetFileAttributesW)(LPCWSTR, DWORD);
  BOOL(WINAPI* MoveFileExW)(LPCWSTR, LPCWSTR, DWORD);
  BOOL(WINAPI* DeleteFileW)(LPCWSTR);
  BOOL(WINAPI* ReplaceFileW)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID);
};

// The real calls.
const WindowsFsOps& RealWindowsFsOps();

// Makes every WindowsHost save through `ops` from now on; nullptr puts the
// real calls back. `ops` must outlive its use.
void SetWindowsFsOps(const WindowsFsOps* ops);

}  // namespace kelvane
