#include "browser/profile_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace qg::web {

namespace {

const char kShared[] = "cache.cef";
const char kOwnerFile[] = "owner";
const char kOwnerMagic[] = "qg300web-owner";

std::string ReadFirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string PidNamespace() {
  char link[128];
  const ssize_t n = readlink("/proc/self/ns/pid", link, sizeof link - 1);
  return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

// "cache.cef-<uid>-": the prefix of this user's private folders.
std::string PrivatePrefix() { return std::string(kShared) + "-" + std::to_string(geteuid()) + "-"; }

// Opens the entry `name` of `dir` as a folder of this user, never through
// a link; -1 otherwise.
int OpenOwnFolder(int dir, const char* name) {
  const int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

// Processes of this user started with a profile under `folder`
// ("--user-data-dir=<folder>/..." among their arguments).
std::vector<pid_t> ProcessesUsing(const std::string& folder) {
  std::vector<pid_t> found;
  const std::string wanted = "--user-data-dir=" + folder + "/";
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != 0 || pid == getpid()) continue;
    const std::string base = std::string("/proc/") + e->d_name;
    struct stat st;
    if (stat(base.c_str(), &st) != 0 || st.st_uid != geteuid()) continue;
    std::ifstream in(base + "/cmdline", std::ios::binary);
    std::string argument;
    while (std::getline(in, argument, '\0')) {
      if (argument.compare(0, wanted.size(), wanted) == 0) {
        found.push_back(static_cast<pid_t>(pid));
        break;
      }
    }
  }
  closedir(proc);
  return found;
}

// Ends the browser a dead owner left running in its folder: without its
// owner it serves no one, and while it shuts down it writes into the
// folder being removed. Waits at most about two seconds for it to go.
void EndOrphanedBrowsers(const std::string& folder) {
  const std::vector<pid_t> pids = ProcessesUsing(folder);
  for (pid_t pid : pids) kill(pid, SIGKILL);
  for (int i = 0; i < 200; ++i) {
    bool left = false;
    for (pid_t pid : pids) {
      uint64_t start = 0;
      bool zombie = false;
      if (ReadProcessStart(pid, &start, &zombie) && !zombie) left = true;
    }
    if (!left) return;
    usleep(10000);
  }
}

// Removes the profile folder `name` of `parent` (whose path is
// `parent_path`) when its record names an owner that is gone. 1 when
// removed.
int SweepOne(int parent, const std::string& parent_path, const char* name) {
  const int fd = OpenOwnFolder(parent, name);
  if (fd < 0) return 0;
  ProfileOwner owner;
  const bool gone = ReadOwnerRecord(fd, &owner) && StateOf(owner) == OwnerState::kGone;
  close(fd);
  if (!gone) return 0;
  // A browser process that was still ending (or one the scan missed) may
  // write into the folder while it is emptied: the removal then finds it
  // not empty, and goes again once such processes are ended.
  for (int attempt = 0; attempt < 5; ++attempt) {
    EndOrphanedBrowsers(parent_path + "/" + name);
    const int e = RemoveTreeAt(parent, name);
    if (e == 0) return 1;
    if (e != ENOTEMPTY && e != EEXIST) return 0;
    usleep(50000);
  }
  return 0;
}

std::vector<std::string> Entries(int dir) {
  std::vector<std::string> names;
  const int copy = dup(dir);
  if (copy < 0) return names;
  DIR* d = fdopendir(copy);
  if (d == nullptr) {
    close(copy);
    return names;
  }
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  closedir(d);
  return names;
}

}  // namespace

ProfileOwner CurrentOwner() {
  ProfileOwner owner;
  owner.pid = getpid();
  bool zombie = false;
  ReadProcessStart(getpid(), &owner.start_ticks, &zombie);
  owner.boot_id = ReadFirstLine("/proc/sys/kernel/random/boot_id");
  owner.pid_namespace = PidNamespace();
  return owner;
}

bool ReadProcessStart(pid_t pid, uint64_t* ticks, bool* zombie) {
  const std::string line = ReadFirstLine(("/proc/" + std::to_string(pid) + "/stat").c_str());
  // "pid (name) state ppid ..." where the name may hold blanks and
  // parentheses: the fields are counted after the last ')'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream fields(line.substr(close + 1));
  std::string state, field;
  fields >> state;
  // Fields 4 to 21, then the start time (field 22).
  for (int i = 4; i <= 21 && fields >> field; ++i) {
  }
  uint64_t start = 0;
  if (!(fields >> start)) return false;
  *ticks = start;
  *zombie = state == "Z" || state == "X";
  return true;
}

OwnerState StateOf(const ProfileOwner& owner) {
  if (owner.pid <= 0) return OwnerState::kUnknown;
  const std::string boot = ReadFirstLine("/proc/sys/kernel/random/boot_id");
  // Every process of another boot is gone.
  if (!owner.boot_id.empty() && !boot.empty() && owner.boot_id != boot) return OwnerState::kGone;
  // A process id of another namespace says nothing here.
  const std::string ns = PidNamespace();
  if (owner.pid_namespace.empty() || ns.empty() || owner.pid_namespace != ns) {
    return OwnerState::kUnknown;
  }
  const pid_t pid = static_cast<pid_t>(owner.pid);
  if (kill(pid, 0) != 0 && errno == ESRCH) return OwnerState::kGone;
  uint64_t start = 0;
  bool zombie = false;
  if (!ReadProcessStart(pid, &start, &zombie)) {
    // It may have ended between the two looks.
    return kill(pid, 0) != 0 && errno == ESRCH ? OwnerState::kGone : OwnerState::kUnknown;
  }
  if (start != owner.start_ticks) return OwnerState::kGone;  // the id was taken again
  return zombie ? OwnerState::kGone : OwnerState::kAlive;
}

int WriteOwnerRecord(int dir, const ProfileOwner& owner) {
  // Written whole under another name, then renamed: a sweep reads either
  // no record (and leaves the folder) or a whole one.
  const char temp_name[] = "owner.new";
  unlinkat(dir, temp_name, 0);
  const int fd = openat(dir, temp_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  const std::string text = std::string(kOwnerMagic) + " " + std::to_string(owner.pid) + " " +
                           std::to_string(owner.start_ticks) + " " +
                           (owner.boot_id.empty() ? "-" : owner.boot_id) + " " +
                           (owner.pid_namespace.empty() ? "-" : owner.pid_namespace) + "\n";
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int e = written ? 0 : errno != 0 ? errno : EIO;
  close(fd);
  if (e != 0) {
    unlinkat(dir, temp_name, 0);
    return e;
  }
  if (renameat(dir, temp_name, dir, kOwnerFile) != 0) {
    const int r = errno;
    unlinkat(dir, temp_name, 0);
    return r;
  }
  return 0;
}

bool ReadOwnerRecord(int dir, ProfileOwner* owner) {
  const int fd = openat(dir, kOwnerFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[512];
  const ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return false;
  std::istringstream in(std::string(buffer, static_cast<size_t>(n)));
  std::string magic, boot, ns;
  ProfileOwner read_owner;
  if (!(in >> magic >> read_owner.pid >> read_owner.start_ticks >> boot >> ns) ||
      magic != kOwnerMagic) {
    return false;
  }
  read_owner.boot_id = boot == "-" ? "" : boot;
  read_owner.pid_namespace = ns == "-" ? "" : ns;
  *owner = read_owner;
  return true;
}

int RemoveTreeAt(int dir, const char* name) {
  if (unlinkat(dir, name, 0) == 0 || errno == ENOENT) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  // A folder (unlink refuses it): emptied through a descriptor opened
  // without following a link, then removed.
  const int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  int first = 0;
  for (const std::string& entry : Entries(fd)) {
    const int e = RemoveTreeAt(fd, entry.c_str());
    if (first == 0) first = e;
  }
  close(fd);
  if (unlinkat(dir, name, AT_REMOVEDIR) != 0 && errno != ENOENT && first == 0) first = errno;
  return first;
}

int RemoveFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return EINVAL;
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  const int dir = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  const int e = RemoveTreeAt(dir, path.c_str() + slash + 1);
  close(dir);
  return e;
}

int SweepDeadProfiles(const std::string& temp) {
  const int dir = open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  int removed = 0;
  const int shared = OpenOwnFolder(dir, kShared);
  if (shared >= 0) {
    const std::string shared_path = temp + "/" + kShared;
    for (const std::string& entry : Entries(shared)) {
      removed += SweepOne(shared, shared_path, entry.c_str());
    }
    close(shared);
  }
  const std::string prefix = PrivatePrefix();
  for (const std::string& entry : Entries(dir)) {
    if (entry.compare(0, prefix.size(), prefix) == 0) removed += SweepOne(dir, temp, entry.c_str());
  }
  close(dir);
  return removed;
}

int MakePrivateFolders(const std::string& base, const std::vector<std::string>& parts,
                       std::string* failed) {
  std::string path = base;
  int dir = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int e = dir < 0 ? errno : 0;
  for (size_t i = 0; e == 0 && i < parts.size(); ++i) {
    path += "/" + parts[i];
    if (mkdirat(dir, parts[i].c_str(), 0700) != 0 && errno != EEXIST) {
      e = errno;
      break;
    }
    // O_NOFOLLOW: a link planted in a shared temporary folder fails (ELOOP).
    const int next = openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      e = errno;
      break;
    }
    close(dir);
    dir = next;
    struct stat st;
    if (fstat(dir, &st) != 0) {
      e = errno;
    } else if (st.st_uid != geteuid()) {
      e = EPERM;
    } else if ((st.st_mode & 077) != 0 && fchmod(dir, 0700) != 0) {
      e = errno;
    }
  }
  if (dir >= 0) close(dir);
  if (e != 0 && failed != nullptr) *failed = path;
  return e;
}

int MakeMissingFolders(const std::string& path, std::string* failed) {
  std::string prefix;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    prefix = path.substr(0, end);
    // A folder (or anything) that exists is left as it is; what is below
    // a file then fails with ENOTDIR.
    if (end > start && mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      if (failed != nullptr) *failed = prefix;
      return errno;
    }
    start = end + 1;
  }
  return 0;
}

int MakeProfileRoot(const std::string& temp_path, const std::string& leaf, std::string* root,
                    std::string* failed) {
  std::string temp = temp_path;
  while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
  std::string refused;
  int e = MakeMissingFolders(temp, &refused);
  if (e != 0) {
    if (failed != nullptr) *failed = refused;
    return e;
  }
  std::string path = temp + "/" + kShared + "/" + leaf;
  e = MakePrivateFolders(temp, {kShared, leaf}, &refused);
  if (e != 0 && refused == temp + "/" + kShared) {
    // "cache.cef" cannot be ours: a folder of our own that no one can
    // have planted.
    std::string pattern = temp + "/" + PrivatePrefix() + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      e = errno;
      refused = temp + "/" + PrivatePrefix() + "XXXXXX";
    } else {
      e = 0;
      path = pattern;
    }
  }
  if (e != 0) {
    if (failed != nullptr) *failed = refused;
    return e;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  e = fd < 0 ? errno : WriteOwnerRecord(fd, CurrentOwner());
  if (fd >= 0) close(fd);
  if (e != 0) {
    if (failed != nullptr) *failed = path;
    return e;
  }
  *root = path;
  return 0;
}

}  // namespace qg::web
