// The browser's profile folders in the temporary folder: one per process
// that starts the browser, <temp>/cache.cef/<executable><pid>, holding the
// profile and an owner record (the process id, its start time, the boot
// and the process-id namespace). A process that dies without unloading
// the module (killed, crashed) leaves its folder behind; the next start by
// a process of the same user removes the folders whose owner is gone,
// after ending the browser such an owner left running there (found by its
// "--user-data-dir" argument among this user's processes).
//
// Safety: only folders of this user are opened, each without following a
// link; another user's folder, a folder whose owner may be alive (or that
// cannot be told: no record, another process-id namespace) are left alone;
// a removal never leaves the folder it removes through a link.
//
// When "cache.cef" in the temporary folder cannot be ours (another user's
// folder, a file or a link planted there), the process's folder is made
// instead with a name no one can guess, <temp>/cache.cef-<uid>-XXXXXX,
// private to this user: a planted name cannot stop a start.
#ifndef QG_BROWSER_PROFILE_FOLDER_H_
#define QG_BROWSER_PROFILE_FOLDER_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qg::web {

// Who made a profile folder.
struct ProfileOwner {
  int64_t pid = 0;
  uint64_t start_ticks = 0;  // the process's start, clock ticks after boot
  std::string boot_id;       // empty: unknown
  std::string pid_namespace;  // empty: unknown
};

// This process.
ProfileOwner CurrentOwner();

// The start time of a process (clock ticks after boot); false when the
// process does not exist or cannot be read. *zombie: it ended and waits to
// be reaped.
bool ReadProcessStart(pid_t pid, uint64_t* ticks, bool* zombie);

enum class OwnerState { kAlive, kGone, kUnknown };
OwnerState StateOf(const ProfileOwner& owner);

// The record in the folder open as `dir`: written by its owner, read by a
// sweep. 0 or the errno.
int WriteOwnerRecord(int dir, const ProfileOwner& owner);
bool ReadOwnerRecord(int dir, ProfileOwner* owner);

// Removes the entry `name` of the folder open as `dir` and, when it is a
// folder, all it holds, without following any link. 0 or the errno of the
// first failure (ENOENT counts as done).
int RemoveTreeAt(int dir, const char* name);
// The same for a path (its parent folder opened as it is named).
int RemoveFolder(const std::string& path);

// Removes this user's profile folders under `temp` whose owner is gone,
// each after ending (SIGKILL) this user's processes started with a
// profile inside it; the number removed.
int SweepDeadProfiles(const std::string& temp);

// Creates `parts` one below the other under the existing folder `base`:
// each a folder of this user with mode 0700, opened without following a
// link, an existing one refused when it is a link, not a folder or not
// ours. 0, or the errno with *failed naming the folder that failed.
int MakePrivateFolders(const std::string& base, const std::vector<std::string>& parts,
                       std::string* failed);

// Makes the folder `path` with its missing parents, each with mode 0700;
// folders that exist are left as they are. 0, or the errno with *failed
// naming the folder that could not be made.
int MakeMissingFolders(const std::string& path, std::string* failed);

// Makes this process's profile folder under `temp` (`leaf` in
// "cache.cef", else a private folder of its own) and writes its owner
// record; `temp` itself is made first when it is missing. 0 with *root set, or the errno with *failed naming the folder
// that failed.
int MakeProfileRoot(const std::string& temp, const std::string& leaf, std::string* root,
                    std::string* failed);

}  // namespace qg::web

#endif  // QG_BROWSER_PROFILE_FOLDER_H_
