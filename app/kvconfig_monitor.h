// kvconfig's outputs for monitoring systems: the plugin status line of
// --check and the Prometheus text of --metrics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::kvconfig {

// The monitoring-plugin status line of the loaded record, "KELVANE STATUS -
// text | perfdata": exit 0 OK (no more days than the limit since the last
// backup, so a backup today is OK whatever the limit), 1 WARNING (more days
// than the limit, or none recorded), 2 CRITICAL (more days than `critical`,
// or none recorded when `critical` is given). The days datum has the limit as
// warning and `critical` as critical threshold, and is left out when no
// backup is recorded (the text says so).
[[noreturn]] void Check(std::optional<uint16_t> critical);
// The plugin's UNKNOWN line (exit 3) for a check that cannot be made.
[[noreturn]] void CheckUnknown(const std::string& why);
// Prometheus text exposition of the files `names` (FileName), one family per
// value with one sample per file, labelled with the file's host path (a file
// named twice counts once); a file that cannot be read has only its
// kelvane_config_readable sample, 0. Written to standard output, or into the
// file `output`, a host path taken exactly as written (made there when
// missing), which takes the new text whole or keeps its old. An output that
// is one of the files reported on, by any spelling, or that reads as a
// configuration file is refused (exit 2, nothing written); one in a folder
// that is not there fails (exit kSaveFailedExit). Exit 3 when any file could
// not be read.
[[noreturn]] void Metrics(const std::vector<std::string>& names, const std::optional<std::string>& output);

// A host path as a label value's text: UTF-8 as it stands; a byte that is not
// part of UTF-8, a control character, DEL and U+0080 to U+009F as \xHH, with
// a run of backslashes doubled where an escape (or what reads as one)
// follows, so that two paths never share a label and none acts on a
// terminal.
std::string LabelText(std::string_view host_path);
// A label value of the text exposition format (backslash, quote, line feed
// escaped).
std::string LabelValue(std::string_view text);

}  // namespace kelvane::kvconfig
