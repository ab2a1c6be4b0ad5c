#include "platform/windows/windows_errors.h"

namespace kelvane {

namespace {

// Windows error numbers beyond the DOS range that have a DOS meaning.
constexpr uint32_t kWinDiskFull = 112, kInvalidName = 123, kBadPathname = 161;
constexpr uint32_t kInvalidExeSignature = 191, kExeMarkedInvalid = 192, kBadExeFormat = 193;
constexpr uint32_t kFilenameTooLong = 206, kExeMachineTypeMismatch = 216, kDirectoryName = 267;
constexpr uint32_t kCantResolveFilename = 1921, kElevationRequired = 740;
constexpr uint32_t kNoSystemResources = 1450, kCommitmentLimit = 1455;
constexpr uint32_t kHandleDiskFull = 39, kWinSharingViolation = 32, kWinLockViolation = 33;
constexpr uint32_t kOutOfMemory = 14;

int Common(uint32_t error) {
  // clang-format off
  switch (error) {
    case kInvalidName: case kBadPathname: case kFilenameTooLong: case kDirectoryName:
    case kCantResolveFilename: case 15:  // 15: no such drive
      return kPathNotFound;
    case kElevationRequired: return kAccessDenied;
    case kNoSystemResources: case kCommitmentLimit: return kNotEnoughMemory;
    case kInvalidExeSignature: case kExeMarkedInvalid: case kBadExeFormat:
    case kExeMachineTypeMismatch:
      return kBadFormat;
    default: return -1;
  }
  // clang-format on
}

}  // namespace

int DosErrorOfWindows(uint32_t error, int other) {
  int mapped = Common(error);
  if (mapped >= 0) return mapped;
  if (error == kWinDiskFull) return kDiskFull;
  if (error >= 1 && error <= 88) return static_cast<int>(error);
  return other;
}

int ExecErrorOfWindows(uint32_t error) {
  int mapped = Common(error);
  if (mapped >= 0) return mapped;
  // clang-format off
  switch (error) {
    case kWinSharingViolation: case kWinLockViolation: return kAccessDenied;  // a program being written
    case kOutOfMemory: return kNotEnoughMemory;
    case 53: case 67: return kPathNotFound;  // a network path or share that is not there
    case 2: case 3: case 4: case 5: case 6: case 8: case 10: case 11: return static_cast<int>(error);
    default: return kGeneralFailure;
  }
  // clang-format on
}

bool IsDiskFullWindows(uint32_t error) { return error == kWinDiskFull || error == kHandleDiskFull; }

}  // namespace kelvane
