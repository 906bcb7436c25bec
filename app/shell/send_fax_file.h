// Sending a file at once, without a row in the outgoing list: a fax file
// goes as it is; a document (PDF or PostScript, a text file, a TIFF image)
// is made into a working fax file first, which goes again after the send.
#pragma once

#include <QString>

namespace tv {

// The fax file to send for a file: the file itself when it is a fax file
// (made = false), else a new working file in the data folder converted from
// it (made = true). False with the reason in words when neither works.
bool PrepareFileToSend(const QString& file, QString& faxFile, bool& made, QString& reason);

}  // namespace tv
