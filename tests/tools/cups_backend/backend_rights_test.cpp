// The CUPS backend's rights: for whom it works and how, which folders it
// writes into, and the change of identity when CUPS runs it as root.
#include "tools/cups-backend/backend_rights.h"

#include <cups/backend.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Uids used only inside the cases: two ordinary users and the identity lp runs under.
constexpr uid_t kUser = 1000;
constexpr uid_t kOther = 1001;
constexpr uid_t kLp = 7;

// The name and home fields point at string literals through const_cast, so the record must only be
// read. The group id is set equal to the uid.
passwd Entry(const char* name, uid_t uid) {
  passwd pw{};
  pw.pw_name = const_cast<char*>(name);
  pw.pw_uid = uid;
  pw.pw_gid = uid;
  pw.pw_dir = const_cast<char*>("/home/someone");
  return pw;
}

TEST(BackendRightsTest, WorksOnlyForAKnownUserOtherThanRootWithThatUsersRights) {
  passwd user = Entry("ann", kUser);
  passwd root = Entry("root", 0);
  struct Case {
    const char* what;
    uid_t euid;
    const char* name;
    const passwd* entry;
    tv::TBackendRun run;
    int status;
    const char* says;
  } cases[] = {
      {"run as the user", kUser, "ann", &user, tv::TBackendRun::brAsUser, 0, ""},
      {"run by CUPS as root", 0, "ann", &user, tv::TBackendRun::brBecomeUser, 0, ""},
      {"run as lp", kLp, "ann", &user, tv::TBackendRun::brRefuse, CUPS_BACKEND_STOP, "cannot fax for that user"},
      {"run as another user", kOther, "ann", &user, tv::TBackendRun::brRefuse, CUPS_BACKEND_STOP, "mode 0700"},
      {"job of root, as root", 0, "root", &root, tv::TBackendRun::brRefuse, CUPS_BACKEND_CANCEL, "not made for root"},
      {"job of root, as a user", kUser, "root", &root, tv::TBackendRun::brRefuse, CUPS_BACKEND_CANCEL,
       "not made for root"},
      {"unknown user", 0, "ghost", nullptr, tv::TBackendRun::brRefuse, CUPS_BACKEND_CANCEL,
       "There is no user \"ghost\""},
      {"no name at all", kUser, "", nullptr, tv::TBackendRun::brRefuse, CUPS_BACKEND_CANCEL, "There is no user"},
      {"a name like an option", 0, "-x", nullptr, tv::TBackendRun::brRefuse, CUPS_BACKEND_CANCEL,
       "There is no user \"-x\""},
  };
  // A case with an empty expected text matches any message through find, so there only the rule
  // that refusals alone carry a message is checked.
  for (const Case& c : cases) {
    const tv::TBackendRights rights = tv::DecideBackendRights(c.euid, c.name, c.entry);
    EXPECT_EQ(rights.run, c.run) << c.what;
    EXPECT_EQ(rights.status, c.status) << c.what;
    EXPECT_NE(rights.message.find(c.says), std::string::npos) << c.what << ": " << rights.message;
    EXPECT_EQ(rights.message.empty(), c.run != tv::TBackendRun::brRefuse) << c.what;
  }
}

// Builds a stat of the given type with mode 0700 and the given owner; every other field is zero.
struct stat Status(mode_t type, uid_t owner) {
  struct stat st {};
  st.st_mode = type | 0700;
  st.st_uid = owner;
  return st;
}

TEST(BackendRightsTest, WritesOnlyIntoAFolderOfTheUsersOwn) {
  const struct stat ownFolder = Status(S_IFDIR, kUser), otherFolder = Status(S_IFDIR, kOther),
                    rootFolder = Status(S_IFDIR, 0), ownLink = Status(S_IFLNK, kUser),
                    otherLink = Status(S_IFLNK, kOther), ownFile = Status(S_IFREG, kUser);
  // link is the status of the path itself and target the status of what it leads to; nullptr
  // stands for a missing path or a missing target.
  struct Case {
    const char* what;
    const struct stat* link;
    const struct stat* target;
    const char* refusal;  // "" when the folder takes the fax
  } cases[] = {
      {"the user's folder", &ownFolder, &ownFolder, ""},
      {"the user's link to the user's folder", &ownLink, &ownFolder, ""},
      {"another user's folder", &otherFolder, &otherFolder, "belongs to another user"},
      {"a folder of root's (/tmp, /etc)", &rootFolder, &rootFolder, "belongs to another user"},
      {"the user's link to another's folder", &ownLink, &otherFolder, "leads to a folder of another user's"},
      {"another's link to the user's folder", &otherLink, &ownFolder, "symbolic link of another user's"},
      {"a file", &ownFile, &ownFile, "is not a folder"},
      {"a link to a file", &ownLink, &ownFile, "is not a folder"},
      {"a link that leads nowhere", &ownLink, nullptr, "does not exist"},
      {"nothing", nullptr, nullptr, "does not exist"},
  };
  for (const Case& c : cases) {
    const std::string refusal = tv::FolderRefusal("/f", c.link, c.target, kUser);
    // An accepted folder must give an empty string, and a refusal must name both the reason and
    // the path.
    if (*c.refusal == '\0') {
      EXPECT_EQ(refusal, "") << c.what;
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.what << ": " << refusal;
      EXPECT_NE(refusal.find("/f"), std::string::npos) << c.what << ": " << refusal;
    }
  }
}

TEST(BackendRightsTest, JudgesTheFolderOnDiskAndNotWhereATrailingSlashLeads) {
  tv::test::TempFolder temp("telvane-backend-rights");
  const uid_t me = ::geteuid();
  // A folder that is not mine: the root folder unless I am root, else one
  // handed to another user.
  fs::path others = "/";
  // For root, / is its own folder, so a folder given to another uid takes its place.
  if (me == 0) {
    others = temp.Path() / "others";
    fs::create_directory(others);
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
  }
  fs::create_directory(temp.Path() / "SEND");
  // mine is the user's own link to the user's folder; elsewhere is the user's link to a folder
  // that is not the user's.
  fs::create_directory_symlink(temp.Path() / "SEND", temp.Path() / "mine");
  fs::create_directory_symlink(others, temp.Path() / "elsewhere");
  std::ofstream(temp.Path() / "file") << "x";
  struct Case {
    fs::path folder;
    bool taken;
  } cases[] = {
      {temp.Path() / "SEND", true},
      {temp.Path() / "SEND/", true},
      {temp.Path() / "mine/", true},
      {temp.Path() / "elsewhere", false},
      {temp.Path() / "elsewhere/", false},
      {others, false},
      {temp.Path() / "file", false},
      {temp.Path() / "missing", false},
  };
  // The variants with a trailing slash must give the same answer as those without, so a slash
  // never makes a link to another's folder acceptable.
  for (const Case& c : cases) {
    EXPECT_EQ(tv::FolderRefusal(c.folder, me).empty(), c.taken) << c.folder;
  }
}

// The real change of identity needs root; it is tried in a child process,
// which cannot give root back to the test.
TEST(BackendRightsTest, AsRootTakesOnTheUsersIdentityForGood) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: only root can take on another user's identity";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "this computer has no user \"nobody\" to take on";
  // getpwnam returns static storage that later lookups may overwrite, so the entry is copied
  // before the fork.
  const passwd user = *nobody;
  // The child drops root for good, which the test process could not undo.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Each exit code names one failure, and these codes are listed in the message after waitpid.
    if (!tv::BecomeUser(user)) ::_exit(1);
    // Neither root's user nor its group can be had back, and no group of
    // root's is kept.
    if (::setuid(0) == 0 || ::setreuid(0, 0) == 0 || ::setgid(0) == 0 || ::setregid(0, 0) == 0) ::_exit(2);
    // A supplementary group 0 left over from root counts as a failure.
    gid_t groups[64];
    const int count = ::getgroups(64, groups);
    for (int i = 0; i < count; ++i) {
      if (groups[i] == 0) ::_exit(3);
    }
    ::_exit(::getuid() == user.pw_uid && ::geteuid() == user.pw_uid && ::getegid() == user.pw_gid ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 no change, 2 root regained, 3 root's group kept, 4 wrong ids";

  // The parent is still root here, and BecomeUser must refuse an entry with uid 0.
  const passwd root = Entry("root", 0);
  EXPECT_FALSE(tv::BecomeUser(root)) << "root is never taken on";
}

}  // namespace
