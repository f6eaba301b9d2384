#include "browser/profile_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace qg::web {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;

// An owner that existed and is gone: a child started, read, killed and
// reaped.
ProfileOwner GoneOwner() {
  ProfileOwner owner = CurrentOwner();
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  bool zombie = false;
  EXPECT_TRUE(ReadProcessStart(child, &owner.start_ticks, &zombie));
  owner.pid = child;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return owner;
}

class ProfileFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qg-web-profiles-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    temp_ = dir;
  }
  void TearDown() override { fs::remove_all(temp_); }

  // A profile folder holding a file, with an owner record unless null.
  void Profile(const fs::path& folder, const ProfileOwner* owner) {
    fs::create_directories(folder);
    std::ofstream(folder / "Preferences") << "{}";
    if (owner == nullptr) return;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(WriteOwnerRecord(fd, *owner), 0);
    close(fd);
  }

  fs::path temp_;
};

TEST_F(ProfileFolderTest, ProcessStateFromTheOwnerRecord) {
  const ProfileOwner self = CurrentOwner();
  EXPECT_EQ(self.pid, getpid());
  EXPECT_GT(self.start_ticks, 0u);
  ProfileOwner reused = self, other_boot = self, other_namespace = GoneOwner();
  reused.start_ticks += 1;
  other_boot.boot_id = "another-boot";
  other_namespace.pid_namespace = "pid:[1]";
  const struct {
    const char* name;
    ProfileOwner owner;
    OwnerState state;
  } cases[] = {
      {"this process", self, OwnerState::kAlive},
      {"a process killed and reaped", GoneOwner(), OwnerState::kGone},
      {"its id taken by another process", reused, OwnerState::kGone},
      {"a process of another boot", other_boot, OwnerState::kGone},
      {"an id of another namespace", other_namespace, OwnerState::kUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StateOf(c.owner), c.state) << c.name;
  }
  // A killed child not yet reaped is gone too.
  const pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  ProfileOwner zombie = self;
  bool is_zombie = false;
  ASSERT_TRUE(ReadProcessStart(child, &zombie.start_ticks, &is_zombie));
  zombie.pid = child;
  EXPECT_EQ(StateOf(zombie), OwnerState::kAlive);
  kill(child, SIGKILL);
  siginfo_t info;
  waitid(P_PID, child, &info, WEXITED | WNOWAIT);  // ended, not reaped
  EXPECT_EQ(StateOf(zombie), OwnerState::kGone);
  waitpid(child, nullptr, 0);

  // The record reads back as written.
  const int fd = open(temp_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(WriteOwnerRecord(fd, self), 0);
  ProfileOwner read;
  ASSERT_TRUE(ReadOwnerRecord(fd, &read));
  close(fd);
  EXPECT_EQ(read.pid, self.pid);
  EXPECT_EQ(read.start_ticks, self.start_ticks);
  EXPECT_EQ(read.boot_id, self.boot_id);
  EXPECT_EQ(read.pid_namespace, self.pid_namespace);
}

// Only this user's folders whose owner is surely gone are removed; nothing
// is reached through a link.
TEST_F(ProfileFolderTest, SweepRemovesOnlyFoldersOfGoneOwners) {
  const ProfileOwner gone = GoneOwner(), alive = CurrentOwner();
  ProfileOwner foreign_namespace = gone;
  foreign_namespace.pid_namespace = "pid:[1]";
  const fs::path shared = temp_ / "cache.cef";
  const fs::path victim = temp_ / "victim";
  Profile(victim, &gone);
  const std::string mine = "cache.cef-" + std::to_string(geteuid()) + "-";
  const struct {
    const char* name;
    fs::path folder;
    const ProfileOwner* owner;
    std::function<void(const fs::path&)> then;
    bool removed;
  } cases[] = {
      {"gone owner", shared / "app100", &gone, nullptr, true},
      {"live owner", shared / "app101", &alive, nullptr, false},
      {"no record", shared / "app102", nullptr, nullptr, false},
      {"another namespace", shared / "app103", &foreign_namespace, nullptr, false},
      {"another user's folder", shared / "app104", &gone,
       [](const fs::path& f) { ASSERT_EQ(chown(f.c_str(), kOtherUser, kOtherUser), 0); }, false},
      {"gone owner, holding a link to a folder", shared / "app105", &gone,
       [&](const fs::path& f) { fs::create_directory_symlink(victim, f / "link"); }, true},
      {"private folder, gone owner", temp_ / (mine + "aaaaaa"), &gone, nullptr, true},
      {"private folder, live owner", temp_ / (mine + "bbbbbb"), &alive, nullptr, false},
      {"another name", temp_ / "cache.cefx", &gone, nullptr, false},
  };
  for (const auto& c : cases) {
    Profile(c.folder, c.owner);
    if (c.then) c.then(c.folder);
  }
  // A link in the shared folder to a folder with a gone owner.
  fs::create_directory_symlink(victim, shared / "app106");

  int expected = 0;
  for (const auto& c : cases) expected += c.removed ? 1 : 0;
  EXPECT_EQ(SweepDeadProfiles(temp_.string()), expected);
  for (const auto& c : cases) {
    EXPECT_EQ(!fs::exists(fs::symlink_status(c.folder)), c.removed) << c.name;
  }
  EXPECT_TRUE(fs::is_symlink(shared / "app106"));
  EXPECT_TRUE(fs::exists(victim / "Preferences")) << "reached through a link";
  EXPECT_TRUE(fs::exists(victim / "owner"));

  // In another user's "cache.cef" nothing is touched.
  fs::remove_all(shared);
  Profile(shared / "app107", &gone);
  ASSERT_EQ(chown(shared.c_str(), kOtherUser, kOtherUser), 0);
  EXPECT_EQ(SweepDeadProfiles(temp_.string()), 0);
  EXPECT_TRUE(fs::exists(shared / "app107" / "Preferences"));
}

// The browser a gone owner left running in its folder (it writes there
// while it shuts down) is ended before the folder goes; a process using
// the folder of a live owner, or none, is left alone.
TEST_F(ProfileFolderTest, SweepEndsTheBrowserAGoneOwnerLeftRunning) {
  const ProfileOwner gone = GoneOwner(), alive = CurrentOwner();
  const fs::path dead = temp_ / "cache.cef" / "app200";
  const fs::path live = temp_ / "cache.cef" / "app201";
  Profile(dead, &gone);
  Profile(live, &alive);
  // Stands for a browser: arguments as the browser gets them, and it
  // keeps writing into its profile.
  struct Browser {
    explicit Browser(const fs::path& profile) {
      fs::create_directories(profile);
      pid = fork();
      if (pid == 0) {
        const std::string argument = "--user-data-dir=" + profile.string();
        execl("/bin/sh", "sh", "-c",
              "while :; do echo x > \"${0#--user-data-dir=}/Current\"; sleep 0.01; done",
              argument.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      for (int i = 0; i < 500 && !fs::exists(profile / "Current"); ++i) usleep(10000);
    }
    ~Browser() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
  };
  Browser orphan(dead / "cache.1"), other(live / "cache.2");
  ASSERT_TRUE(fs::exists(dead / "cache.1" / "Current"));
  ASSERT_TRUE(fs::exists(live / "cache.2" / "Current"));
  EXPECT_EQ(SweepDeadProfiles(temp_.string()), 1);
  EXPECT_FALSE(fs::exists(dead));
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 200 && ended == 0; ++i) {
    ended = waitpid(orphan.pid, &status, WNOHANG);
    if (ended == 0) usleep(10000);
  }
  ASSERT_EQ(ended, orphan.pid) << "the gone owner's browser still runs";
  orphan.pid = -1;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(waitpid(other.pid, &status, WNOHANG), 0) << "a live owner's browser was ended";
  EXPECT_TRUE(fs::exists(live / "Preferences"));
}

// "cache.cef" that cannot be ours (planted by someone else) does not stop
// a start: the folder is made private under a name no one can guess.
TEST_F(ProfileFolderTest, PlantedSharedNameFallsBackToAPrivateFolder) {
  const fs::path shared = temp_ / "cache.cef", victim = temp_ / "victim";
  fs::create_directory(victim);
  const struct {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"nothing planted", [] {}},
      {"a link to another folder", [&] { fs::create_directory_symlink(victim, shared); }},
      {"a file", [&] { std::ofstream(shared) << "x"; }},
      {"another user's folder",
       [&] {
         fs::create_directory(shared);
         ASSERT_EQ(chown(shared.c_str(), kOtherUser, kOtherUser), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant();
    std::string root, failed;
    ASSERT_EQ(MakeProfileRoot(temp_.string(), "app1", &root, &failed), 0) << failed;
    struct stat st;
    ASSERT_EQ(lstat(root.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ProfileOwner owner;
    EXPECT_TRUE(ReadOwnerRecord(fd, &owner));
    close(fd);
    EXPECT_EQ(StateOf(owner), OwnerState::kAlive);
    if (std::string(c.name) == "nothing planted") {
      EXPECT_EQ(root, (shared / "app1").string());
    } else {
      EXPECT_EQ(fs::path(root).parent_path(), temp_);
      EXPECT_EQ(fs::path(root).filename().string().rfind("cache.cef-", 0), 0u) << root;
    }
    EXPECT_TRUE(fs::is_empty(victim));
    EXPECT_EQ(RemoveFolder(root), 0);
    std::error_code ec;
    fs::remove_all(shared, ec);
  }
  // A temporary folder that is a file still fails, naming it.
  std::ofstream(temp_ / "file") << "x";
  std::string root, failed;
  EXPECT_NE(MakeProfileRoot((temp_ / "file").string(), "app1", &root, &failed), 0);
  EXPECT_EQ(failed, (temp_ / "file").string());
}

// A temporary folder that does not exist yet is made with its missing
// parents, each private to this user; a parent that exists keeps its mode.
TEST_F(ProfileFolderTest, MissingTemporaryFolderIsMadeWithItsParents) {
  ASSERT_EQ(chmod(temp_.c_str(), 0755), 0);
  const fs::path temp = temp_ / "a" / "b";
  std::string root, failed;
  ASSERT_EQ(MakeProfileRoot(temp.string() + "/", "app1", &root, &failed), 0) << failed;
  EXPECT_EQ(fs::path(root), temp / "cache.cef" / "app1");
  for (const fs::path& made : {temp_ / "a", temp, temp / "cache.cef", fs::path(root)}) {
    struct stat st;
    ASSERT_EQ(lstat(made.c_str(), &st), 0) << made;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
  struct stat st;
  ASSERT_EQ(stat(temp_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // A parent that is a file still fails, naming the folder that could not
  // be made.
  std::ofstream(temp_ / "file") << "x";
  EXPECT_EQ(MakeProfileRoot((temp_ / "file" / "c").string(), "app1", &root, &failed), ENOTDIR);
  EXPECT_EQ(failed, (temp_ / "file" / "c").string());
}

}  // namespace
}  // namespace qg::web
