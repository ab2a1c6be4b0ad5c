// The prompt on the main screen: asks Y/N/R, then runs and records the backup.
#pragma once

namespace kelvane {

// One round of the dialogue: asks "Want to do one now? (Y/N/R)", names the
// medium set to prepare, runs and records the backup. Returns after N, after
// a recorded backup, or with ABORTED set when the user cancelled with ESC.
// A backup program that failed (an exit code other than 0, or a signal) is
// recorded only when the user says so; otherwise the run ends with
// kNotRecordedExit, nothing recorded.
void DOBACKUP();

constexpr int kNotRecordedExit = 7;

}  // namespace kelvane
