// The main window's side of the fax printer: the settings file that tells
// the printer where to leave faxes, written at the first activation, and
// the intake of what it left there at every activation (printer_intake.h),
// which adds a row per fax to the outgoing table the window holds open and
// tells the user of a pair it could not take in.
#pragma once

#include <filesystem>

class QWidget;

namespace tv {

class TMainScreen;

// Takes in every pair in the send folder, reopens the outgoing table when
// a hand-over file was found (the newest row becomes current) and shows
// what went wrong, once per pair and run. True when a hand-over file was
// found.
bool TakeInPrintedFaxes(TMainScreen& screen);

// Takes in the pair of one fax, given its ".APF" path.
void TakeInPrintedFax(TMainScreen& screen, const std::filesystem::path& apf);

// Writes ZTPD.INI (printer_settings.h) with the send folder and this
// program; a failure is told to the user and the start-up goes on.
void WriteFaxPrinterSettings(QWidget* parent);

}  // namespace tv
