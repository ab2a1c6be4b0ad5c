// kvconfig's outputs for monitoring systems: the plugin status line of
// --check and the Prometheus text of --metrics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::kvconfig {

// The monitoring-plugin status line: "KELVANE STATUS - text | perfdata", the
// days with the limit as warning threshold and the critical one if given,
// of the loaded record; exit 0 OK, 1 WARNING (due), 2 CRITICAL (past
// `critical` days).
[[noreturn]] void Check(std::optional<uint16_t> critical);
// Prometheus text exposition of every FILE, one family per value with one
// sample per file; a file that cannot be read has only its
// kelvane_config_readable sample, 0. Exit 3 when any could not be read.
[[noreturn]] void Metrics(const std::vector<std::string>& names);

}  // namespace kelvane::kvconfig
