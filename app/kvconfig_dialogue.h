// What kvconfig shows and asks a person: --show, and the dialogue that asks
// for each setting in turn.
#pragma once

namespace kelvane::kvconfig {

// Prints the loaded record's settings and its five history entries; exit 0.
[[noreturn]] void Show();
// Asks for the backup command, the medium sets and the day limit, each with
// the loaded value as its default, and sets them; `exists` says whether a
// file was loaded, whose recorded backups are then listed as kept.
void Dialogue(bool exists);

}  // namespace kelvane::kvconfig
