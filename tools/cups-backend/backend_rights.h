// The rights the CUPS backend works with, and the rules by which it refuses
// a job. CUPS runs a backend whose file only its owner may run (mode 0700,
// owned by root) as root, any other backend as its unprivileged user (lp).
// A fax belongs in the printing user's folders and nowhere else, so:
//   - as root the backend takes on the printing user's identity for good
//     (supplementary groups, group, user) before it reads the job or looks
//     at any of the user's files;
//   - as the printing user itself it simply goes on;
//   - as anybody else it can write nothing of the user's and says so;
//   - it never works for root, nor for a user CUPS names that this computer
//     does not know;
//   - it writes only into a folder that is the user's own: owned by the user
//     and reached without a symbolic link of somebody else's.
// The decisions are plain functions of the ids and the folder's status, so
// that every rule is tested without root.
#pragma once

#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace tv {

enum class TBackendRun {
  brAsUser,        // already the printing user: no change of identity
  brBecomeUser,    // root: take on the printing user's identity first
  brRefuse,        // the job cannot be done; `status` and `message` say why
};

struct TBackendRights {
  TBackendRun run = TBackendRun::brRefuse;
  int status = 0;       // the CUPS exit status of a refusal (cups/backend.h)
  std::string message;  // the reason of a refusal, for standard error
};

// How the backend, running with effective user id `euid`, may work for the
// job of `userName`, whose password entry is `user` (nullptr when the name
// is unknown, or is no name at all).
TBackendRights DecideBackendRights(uid_t euid, const std::string& userName, const passwd* user);

// Takes on the user's identity for good: supplementary groups, group,
// user. True only when every step worked and neither root's user nor its
// group can be taken back.
bool BecomeUser(const passwd& user);

// Why the backend may not write into a folder for user `uid`, or an empty
// text when it may. `link` is the status of the path itself (lstat),
// `target` that of what it leads to (stat), nullptr when there is nothing
// there. The folder must be a folder owned by the user; a symbolic link to
// it must be the user's own link.
std::string FolderRefusal(const std::string& folder, const struct stat* link, const struct stat* target, uid_t uid);

// FolderRefusal of a folder on disk.
std::string FolderRefusal(const std::filesystem::path& folder, uid_t uid);

}  // namespace tv
