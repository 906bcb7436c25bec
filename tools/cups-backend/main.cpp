// telvane: the CUPS backend of the "Telvane Fax" print queue. What an
// application prints to the queue becomes a fax in the printing user's
// outgoing list: the document (PDF or PostScript) is rendered into an APF
// fax in the folder the user's Telvane named in ZTPD.INI, and the
// hand-over file with the job's fax number, recipient and subject follows
// it (tools/telvane-print/print_delivery.h).
//
// CUPS runs it as
//   telvane job-id user title copies options [file]
// with the document in `file`, or on standard input when there is none,
// and without arguments to list the device it offers. The job options
// "fax-number", "recipient" and "subject" fill the hand-over file; the job
// title is the subject when none is given. Messages go to standard error
// with CUPS's prefixes (INFO:, ERROR:, DEBUG:), and the exit status tells
// CUPS what to do with the job (cups/backend.h).
//
// Rights: the backend writes only as the printing user. Installed owned by
// root with mode 0700 (scripts/setup-fax-printer.sh), CUPS runs it as root;
// it then opens the job's document, takes on the printing user's identity
// (groups, group, user) for good, and only after that looks at the user's
// files. Run as the printing user itself it needs no change of identity and
// honours TELVANE_HOME, XDG_DATA_HOME and XDG_CONFIG_HOME as Telvane does.
// Run as anybody else it refuses.

#include <cups/backend.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/error_codes.h"
#include "telvane_version.h"
#include "tools/telvane-print/print_delivery.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDeviceLine =
    "file telvane:/ \"Telvane Fax\" \"Telvane Fax\" "
    "\"MFG:Telvane;MDL:Telvane Fax;DES:Telvane Fax;CLS:PRINTER;CMD:PDF,POSTSCRIPT;\"\n";

void Message(const char* kind, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kind, text.c_str());
}

// The value of a job option, or the fallback.
std::string Option(const char* name, int count, cups_option_t* options, const std::string& fallback = "") {
  const char* value = cupsGetOption(name, count, options);
  return value ? value : fallback;
}

// Takes on the user's identity for good: supplementary groups, group,
// user. False when any step fails or root could be regained.
bool BecomeUser(const passwd& user) {
  if (::initgroups(user.pw_name, user.pw_gid) != 0) return false;
  if (::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0) return false;
  return ::setuid(0) != 0 && ::getuid() == user.pw_uid && ::geteuid() == user.pw_uid &&
         ::getegid() == user.pw_gid;
}

// How CUPS should go on after a failed delivery: a document that cannot be
// faxed is cancelled, a full disk is tried again later, any other fault
// holds the job, so that nothing printed is lost.
int StatusForFailure(int rc) {
  if (rc == tv::ecBadGraphicsFormat || rc == tv::ecConvertAbort) return CUPS_BACKEND_CANCEL;
  if (rc == -tv::ecDiskFull) return CUPS_BACKEND_RETRY;
  return CUPS_BACKEND_HOLD;
}

}  // namespace

int main(int argc, char** argv) {
  if (tv::PrintVersionOption(argc, argv, "telvane (CUPS backend)")) return CUPS_BACKEND_OK;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("Usage: %s job-id user title copies options [file]\n"
                "The CUPS backend of the Telvane Fax print queue: CUPS runs it for every job.\n"
                "Without arguments it lists the device it offers. Job options: fax-number,\n"
                "recipient, subject. Exit status: the CUPS backend codes (0 done, 1 failed,\n"
                "3 hold the job, 4 stop the queue, 5 cancel the job, 6 try again later).\n"
                "See telvane-print(1).\n",
                argv[0]);
    return CUPS_BACKEND_OK;
  }
  if (argc == 1) {
    std::fputs(kDeviceLine, stdout);
    return CUPS_BACKEND_OK;
  }
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return CUPS_BACKEND_FAILED;
  }
  const std::string job = argv[1];
  const std::string userName = argv[2];
  const std::string title = argv[3];
  ::umask(077);
  tv::StopOnTermination();

  // The document is opened with the rights CUPS gave: its spool file is
  // not the printing user's to read.
  const int document = argc == 7 ? ::open(argv[6], O_RDONLY | O_CLOEXEC) : ::dup(STDIN_FILENO);
  if (document < 0) {
    Message("ERROR", std::string("Unable to open the print file: ") + std::strerror(errno));
    return CUPS_BACKEND_FAILED;
  }

  const passwd* found = ::getpwnam(userName.c_str());
  if (!found) {
    Message("ERROR", "There is no user \"" + userName + "\" on this computer to fax for");
    return CUPS_BACKEND_CANCEL;
  }
  const passwd user = *found;
  const std::string home = user.pw_dir ? user.pw_dir : "";
  tv::TUserFolders folders;
  if (::geteuid() == user.pw_uid) {
    folders = tv::TUserFolders::OfProcess();
  } else if (::geteuid() == 0) {
    if (!BecomeUser(user)) {
      Message("ERROR", "Unable to take on the rights of user \"" + userName + "\": " + std::strerror(errno));
      return CUPS_BACKEND_FAILED;
    }
  } else {
    Message("ERROR", "The telvane backend must run as root to fax for user \"" + userName +
                         "\": install it owned by root with mode 0700 (scripts/setup-fax-printer.sh)");
    return CUPS_BACKEND_STOP;
  }
  // The home folder is the user's own, never the one CUPS gives its jobs.
  folders.home = home;
  ::setenv("HOME", home.c_str(), 1);

  cups_option_t* options = nullptr;
  const int count = cupsParseOptions(argv[5], 0, &options);
  tv::THandOver values;
  values.phone = Option("fax-number", count, options);
  values.recipient = Option("recipient", count, options);
  values.subject = Option("subject", count, options, title);
  cupsFreeOptions(count, options);
  if (std::atoi(argv[4]) > 1) Message("DEBUG", "A fax is sent once: the copies asked for are not made");

  const fs::path out = tv::PrinterOutFolder(folders);
  Message("DEBUG", "Job " + job + " for user " + userName + " goes to " + out.string());
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec) {
    Message("ERROR", "Unable to make the fax folder " + out.string() + ": " + ec.message());
    return CUPS_BACKEND_HOLD;
  }
  const fs::path spooled = tv::SpoolToFolder(document, out);
  ::close(document);
  if (spooled.empty()) {
    const int err = errno;
    Message("ERROR", "Unable to copy the print file into " + out.string() + ": " + std::strerror(err));
    return err == ENOSPC ? CUPS_BACKEND_RETRY : CUPS_BACKEND_HOLD;
  }

  if (!tv::IsDocumentFile(spooled.string())) {
    const char* type = std::getenv("CONTENT_TYPE");
    Message("ERROR", std::string("The Telvane fax printer takes PDF and PostScript documents; this job is ") +
                         (type && *type ? type : "something else"));
    fs::remove(spooled, ec);
    return CUPS_BACKEND_CANCEL;
  }
  Message("INFO", "Rendering the fax");
  tv::TPrintedPair pair;
  std::string detail;
  const int rc = tv::DeliverPrintedFax(spooled, out, values, pair, detail, [](int done, int pages, bool&) {
    Message("INFO", pages > 0 ? "Rendered page " + std::to_string(done) + " of " + std::to_string(pages)
                              : "Rendered page " + std::to_string(done));
  });
  fs::remove(spooled, ec);
  if (rc != 0) {
    std::string why = tv::ErrorText(rc);
    if (!detail.empty()) why += ": " + detail;
    Message("ERROR", "The fax could not be made: " + why);
    return StatusForFailure(rc);
  }
  Message("INFO", "The fax (" + std::to_string(pair.pages) + (pair.pages == 1 ? " page" : " pages") +
                      ") is waiting in Telvane's outgoing list as " + pair.apf.filename().string());
  return CUPS_BACKEND_OK;
}
