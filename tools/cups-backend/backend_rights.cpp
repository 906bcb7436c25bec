#include "tools/cups-backend/backend_rights.h"

#include <cups/backend.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>

namespace tv {

TBackendRights DecideBackendRights(uid_t euid, const std::string& userName, const passwd* user) {
  if (user == nullptr) {
    // A job that names nobody known here can never be done: CUPS drops it.
    return {TBackendRun::brRefuse, CUPS_BACKEND_CANCEL,
            "There is no user \"" + userName + "\" on this computer to fax for"};
  }
  if (user->pw_uid == 0) {
    // Root has no outgoing list of its own to fill, and the backend never
    // writes with root's rights.
    return {TBackendRun::brRefuse, CUPS_BACKEND_CANCEL,
            "Faxes are not made for root: print to the fax printer as the user who sends the fax"};
  }
  if (euid == user->pw_uid) return {TBackendRun::brAsUser, 0, {}};
  if (euid == 0) return {TBackendRun::brBecomeUser, 0, {}};
  // Run as CUPS's unprivileged user the backend cannot reach the user's
  // folders; the queue stops so that the job waits for a proper install.
  return {TBackendRun::brRefuse, CUPS_BACKEND_STOP,
          "The telvane backend runs without the rights to write into the folders of user \"" + userName +
              "\": it cannot fax for that user. Install it owned by root with mode 0700 "
              "(setup-fax-printer.sh), so that CUPS runs it as root and it takes on the user's rights"};
}

bool BecomeUser(const passwd& user) {
  if (user.pw_uid == 0) return false;
  if (::initgroups(user.pw_name, user.pw_gid) != 0) return false;
  if (::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0) return false;
  if (::getuid() != user.pw_uid || ::geteuid() != user.pw_uid || ::getgid() != user.pw_gid ||
      ::getegid() != user.pw_gid) {
    return false;
  }
  // Both must fail now: a process that could become root again has not
  // given root up.
  if (::setuid(0) == 0 || ::seteuid(0) == 0) return false;
  if (user.pw_gid != 0 && (::setgid(0) == 0 || ::setegid(0) == 0)) return false;
  errno = 0;
  return true;
}

std::string FolderRefusal(const std::string& folder, const struct stat* link, const struct stat* target, uid_t uid) {
  if (link == nullptr || target == nullptr) return "The fax folder " + folder + " does not exist";
  if (!S_ISDIR(target->st_mode)) return "The fax folder " + folder + " is not a folder";
  if (S_ISLNK(link->st_mode) && link->st_uid != uid) {
    return "The fax folder " + folder + " is a symbolic link of another user's";
  }
  if (target->st_uid != uid) {
    return S_ISLNK(link->st_mode) ? "The fax folder " + folder + " leads to a folder of another user's"
                                  : "The fax folder " + folder + " belongs to another user";
  }
  return {};
}

std::string FolderRefusal(const std::filesystem::path& folder, uid_t uid) {
  // Without its trailing slashes, or the status of a link would be that of
  // the folder it leads to.
  std::string path = folder.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat link {}, target {};
  const bool haveLink = ::lstat(path.c_str(), &link) == 0;
  const bool haveTarget = haveLink && ::stat(path.c_str(), &target) == 0;
  return FolderRefusal(folder.string(), haveLink ? &link : nullptr, haveTarget ? &target : nullptr, uid);
}

}  // namespace tv
