// The fax printer's work, shared by telvane-print and the CUPS backend:
// a PDF or PostScript document is rendered by Ghostscript at 204 x 196
// pixels per inch, one bit per pixel, into an APF fax file in the folder
// Telvane named in ZTPD.INI ("ZTOutPath"), and the hand-over file with the
// fax number, the recipient and the subject is written beside it. Telvane
// turns the pair into a row of its outgoing list when it is next activated.
//
// The fax is complete, and on the disk, before it takes its name, and its
// hand-over file appears last (app/intake/printed_fax_files.h), so Telvane
// never takes in half a fax. A failure leaves nothing behind.
#pragma once

#include <filesystem>
#include <string>

#include "app/intake/hand_over_file.h"
#include "app/intake/printer_settings.h"
#include "images/document/document_input.h"

namespace tv {

// Where the fax printer leaves faxes for a user: "ZTOutPath" of the user's
// ZTPD.INI when it names a folder that exists, else the SEND folder of the
// user's data folder (where a Telvane not started yet will look).
std::filesystem::path PrinterOutFolder(const TUserFolders& user);

struct TPrintedPair {
  std::filesystem::path apf;       // the fax, "PRTnnnnn.APF"
  std::filesystem::path handOver;  // its ".JFD"
  int pages = 0;
};

// Renders `document` into a fax in outFolder (made when missing) and
// hands it over with `values`. Returns 0, or a negative error
// code with the reason in `detail`: ecBadGraphicsFormat for a document that
// is not PDF or PostScript or that Ghostscript cannot render (or no
// Ghostscript), ecConvertAbort when `progress` asked to stop, a negated
// file error when the folder cannot be written.
int DeliverPrintedFax(const std::filesystem::path& document, const std::filesystem::path& outFolder,
                      const THandOver& values, TPrintedPair& pair, std::string& detail,
                      const DocumentProgressFn& progress = {});

// Copies everything readable from a file descriptor (a print job on
// standard input, say) into a new owner-only file in `folder`, whose path
// is returned; an empty path with errno set on failure (nothing left).
std::filesystem::path SpoolToFolder(int fd, const std::filesystem::path& folder);

// Ends a delivery that is under way at the next page when SIGTERM or
// SIGINT arrives (a cancelled job, Ctrl+C), so that its files are removed.
void StopOnTermination();
bool TerminationRequested();

}  // namespace tv
