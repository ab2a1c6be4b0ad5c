// Where the program's own folder is on a Unix host. A copy in a folder of its
// own (the build folder, ~/kelvane, a USB stick) keeps its file beside it. A
// copy installed into the system keeps nothing beside it: each user's
// configuration folder stands in for the program's folder, so that no run
// writes under the system's program folders.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

// The folders an install made by this build puts the programs in
// (CMAKE_INSTALL_PREFIX/bin, and /usr/bin of the Debian package), fixed when
// the programs were built.
const std::vector<std::string>& SystemProgramFolders();
// True when each of those folders was, at build time, its own real path
// with no link in it (its real path is in the list as well where it was
// not, but a folder that did not exist yet could not be told). Then a
// program path the kernel gave, itself free of links, can be matched by its
// name alone.
bool SystemProgramFoldersAreReal();

// True when `dir` (a host directory) is one of `system_dirs`: the same
// string, or, unless `names_suffice` (both sides are real paths, free of
// links), the same directory reached through links. Never a guess from what
// happens to be writable.
bool IsSystemProgramFolder(const std::string& dir, const std::vector<std::string>& system_dirs,
                           bool names_suffice = false);

// The user's configuration folder for Kelvane: $XDG_CONFIG_HOME/kelvane when
// that is an absolute path, else HOME/.config/kelvane, HOME being $HOME or,
// when that is unset or empty, `passwd_home`. "" when no home can be told,
// or when the folder's name holds a backslash (DOS takes it for a
// separator, so no DOS name leads to that folder); *why (when given) then
// says which, for a person. `env` gives a variable's value, null when unset.
std::string UserConfigFolder(const char* (*env)(const char* name), const std::string& passwd_home,
                             std::string* why = nullptr);
// The same for this process: its environment, and its real user's home in
// /etc/passwd (read only when HOME is not set).
std::string UserConfigFolder(std::string* why = nullptr);

// This process's home folder, by the same rules as UserConfigFolder: ""
// when none can be told, or when its name holds a backslash, with *why.
std::string HomeFolder(std::string* why);

// The home directory of user `uid` in the text of a passwd file; "" when
// the user is not in it.
std::string HomeInPasswd(std::string_view passwd, unsigned uid);

// The host path the program presents as its own, given its real host path:
// unchanged for a copy in a folder of its own; for an installed copy (in one
// of `system_dirs`) the program's file name in `user_folder(why)`, which is
// asked only then, and *own_folder is set to that folder. "" when there is
// no such folder, or where the path holds a backslash, which would split it
// in DOS form: no folder of the program's own then, and *why says why.
// `names_suffice` as for IsSystemProgramFolder.
std::string PresentedProgramPath(const std::string& program, const std::vector<std::string>& system_dirs,
                                 const std::function<std::string(std::string* why)>& user_folder,
                                 std::string* own_folder, std::string* why, bool names_suffice = false);

class UnixNameLookup;

// Before a file is created under DOS name `name`: when its folder is
// `own_folder` (the user's configuration folder the host presents as the
// program's, "" for none) and that is missing, makes it and tells `names` to
// look again. True when the folder was made; *error is the errno of a
// making that failed (else left as it is).
bool MakeOwnFolderFor(UnixNameLookup& names, const std::string& own_folder, std::string_view name, int* error);

// Makes `dir` and its missing parents, new ones private to the user (0700):
// 0, or the errno of the first step that failed.
int MakeFolders(const std::string& dir);

}  // namespace kelvane
