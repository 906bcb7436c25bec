/*
 * Creates send and receive sessions, stores their options with each string cut to its field's
 * capacity, and runs a session on its port. StartFaxSession adds the port triggers, calls the
 * prepare procedure and the first step, then installs a handler that forwards each port event to
 * common.step until FinishFaxSession clears it. Each step begins with FaxStepPrologue, which turns
 * user aborts and lost modems into the abort state, filters out foreign triggers and sends status
 * notifications. Errors are stored in common.error and reported at once; the finish notice is
 * posted with that error.
 */
#include "engine/session/fax_session.h"

#include <algorithm>

#include "engine/files/fax_file_io.h"
#include "engine/files/header_line.h"
#include "engine/modem/modem_commands.h"
#include "engine/modem/modem_strings.h"
#include "engine/session/fax_status.h"
#include "engine/transmit/line_packer.h"
#include "platform/core/error_codes.h"

namespace tv {

namespace {

// Shared by both creators: if allocation fails the session stays null and the out-of-memory code
// comes back; otherwise it sets direction, isSender, the filtered station id, port and owner, and
// adds nothing to the port yet.
int CreateSession(std::unique_ptr<FaxSession>& session, FaxDirection direction,
                  const std::string& stationId, FaxPort* port, FaxOwner* owner) {
  session.reset(new (std::nothrow) FaxSession);
  if (!session) return -ecOutOfMemory;
  session->direction = direction;
  session->common.isSender = direction == FaxDirection::Send;
  SetStationId(*session, stationId);
  session->common.port = port;
  session->common.owner = owner;
  return ecOK;
}

}  // namespace

FaxSession::FaxSession() = default;

FaxSession::~FaxSession() {
  if (coverText) std::fclose(coverText);
}

// substr keeps the whole value when it is shorter than capacity, so a 5-character id stays as it
// is while a 30-character one keeps its first 20.
void SetCapped(std::string& field, const std::string& value, size_t capacity) {
  field = value.substr(0, capacity);
}

int CreateSendSession(std::unique_ptr<FaxSession>& session, const std::string& stationId,
                      FaxPort* port, FaxOwner* owner) {
  int rc = CreateSession(session, FaxDirection::Send, stationId, port, owner);
  // Only send sessions get a renderer, since the header line and text covers are drawn on outgoing
  // pages.
  if (rc == ecOK) session->renderer = CreateHeaderLineRenderer();
  return rc;
}

int CreateReceiveSession(std::unique_ptr<FaxSession>& session, const std::string& stationId,
                         FaxPort* port, FaxOwner* owner) {
  int rc = CreateSession(session, FaxDirection::Receive, stationId, port, owner);
  if (rc != ecOK) return rc;
  session->common.currentPage = 1;
  session->previousData = 255;
  session->state = 1;
  return ecOK;
}

// The id goes between quotes into the Class 2 local id command and into
// every frame that names this station: it keeps printable characters
// only, and no quote that would end the command's text early.
void SetStationId(FaxSession& s, const std::string& id) {
  std::string printable = PrintableStationId(id);
  for (char& c : printable) {
    if (c == '"') c = ' ';
  }
  SetCapped(s.common.stationId, printable, 20);
}

void SetModemInit(FaxSession& s, const std::string& init) {
  std::string value = UpperCase(init);
  // Any value that does not start with A gets the AT prefix before the 40-character cut, so "e0"
  // becomes "E0" and then "ATE0"; an empty value stays empty.
  if (!value.empty() && value[0] != 'A') value = "AT" + value;
  SetCapped(s.modem.modemInit, value, 40);
}

void SetDialPrefix(FaxSession& s, const std::string& prefix) {
  SetCapped(s.modem.dialPrefix, prefix, 40);
}
void SetDialWait(FaxSession& s, int seconds) { s.modem.dialWait = static_cast<long>(SecondsToTicks(seconds)); }
void SetDialRetryWait(FaxSession& s, int seconds) {
  s.common.dialRetryWait = static_cast<int>(SecondsToTicks(seconds));
}
void SetDialAttempts(FaxSession& s, int attempts) { s.common.dialAttempts = attempts; }
void SetToneDial(FaxSession& s, bool tone) { s.modem.toneDial = tone; }
void SetBlindDial(FaxSession& s, bool blind) {
  s.modem.blindDial = blind;
  // The engine init string is rebuilt from both flags together, so SetBlindDial and SetDetectBusy
  // may be called in either order.
  s.modem.engineInit = EngineInitString(s.modem.detectBusy, s.modem.blindDial);
}
void SetDetectBusy(FaxSession& s, bool detect) {
  s.modem.detectBusy = detect;
  s.modem.engineInit = EngineInitString(s.modem.detectBusy, s.modem.blindDial);
}
void SetDesiredBps(FaxSession& s, int bps) { s.modem.desiredBps = bps; }
void SetDesiredEcm(FaxSession& s, bool ecm) { s.modem.desiredEcm = ecm ? '1' : '0'; }
void SetFaxAndData(FaxSession& s, bool on) { s.modem.faxAndData = on ? '1' : '0'; }
void SetAnswerOnRing(FaxSession& s, int rings) { s.modem.answerOnRing = rings; }
void SetStatusInterval(FaxSession& s, int seconds) { s.common.statusInterval = seconds; }
void SetSessionFlags(FaxSession& s, int flags) { s.common.flags = flags; }
void SetDestinationDir(FaxSession& s, const std::string& dir) {
  SetCapped(s.common.destinationDir, dir, 255);
}
void SetFaxFileExt(FaxSession& s, const std::string& ext) {
  SetCapped(s.common.faxFileExt, ext, 255);
}
void SetHeaderLine(FaxSession& s, const std::string& line) { SetCapped(s.headerLine, line, 255); }
void SetHeaderTexts(FaxSession& s, const std::string& title, const std::string& recipient,
                    const std::string& sender) {
  SetCapped(s.common.headerTitle, title, 255);
  SetCapped(s.common.headerRecipient, recipient, 255);
  SetCapped(s.common.headerSender, sender, 255);
}
void SetOneFax(FaxSession& s, bool one) { s.oneFax = one; }
void SetConstantStatus(FaxSession& s, bool constant) { s.constantStatus = constant; }

void SetInitBaud(FaxSession& s, int baud) {
  s.modem.initBaud = baud;
  if (!s.common.port) return;
  // The port's rate becomes the call-time rate only while normalBaud is still 0. With the port at
  // 19200, SetInitBaud(2400) stores normalBaud 19200, switches the port to 2400 and sets
  // atInitBaud; a baud of 0 changes no rate.
  if (s.modem.normalBaud == 0) s.modem.normalBaud = s.common.port->BitRate();
  if (baud != 0) {
    s.common.port->SetBitRate(baud);
    s.modem.atInitBaud = true;
  }
}
void SetNormalBaud(FaxSession& s, int baud) { s.modem.normalBaud = baud; }

void SetNextFax(FaxSession& s, const std::string& phone, const std::string& faxFile,
                const std::string& coverFile) {
  SetCapped(s.common.phoneNumber, phone, 40);
  // Paths are kept in their own letter case: on Linux an upper-cased path
  // names another file. Comparisons of extensions ignore case instead.
  SetCapped(s.common.faxFile, faxFile, 255);
  SetCapped(s.common.coverFile, coverFile, 255);
}

void SetReceiveFileName(FaxSession& s, const std::string& name) {
  SetCapped(s.receiveFileName, name, 255);
}

std::string GetRemoteStationId(const FaxSession& s) { return s.common.remoteId; }

void SetFaxStatus(FaxSession& s, int status) {
  s.common.status = status;
  // A status change does not notify at once; the dirty flag makes the next step's prologue send
  // FaxMsgStatus.
  s.modem.statusDirty = true;
}

void ReportFaxError(FaxSession& s, int code) {
  s.common.error = code;
  NotifyOwner(s, FaxMsgError, code);
}

int NotifyOwner(FaxSession& s, int message, int wParam) {
  if (!s.common.owner) return 0;
  return s.common.owner->Send(s, message, wParam);
}

void ArmTimeout(FaxSession& s, long ticks) {
  // A handle of 0 means the run has not started or has finished, so no timer is armed outside a
  // run.
  if (s.common.port && s.common.timeoutTimer > 0)
    s.common.port->ArmTimer(s.common.timeoutTimer, ticks, true);
}

void StopTimeout(FaxSession& s) {
  if (s.common.port && s.common.timeoutTimer > 0)
    s.common.port->ArmTimer(s.common.timeoutTimer, 0, false);
}

void ArmStatusTimer(FaxSession& s) {
  if (s.common.port && s.common.statusTimer > 0)
    s.common.port->ArmTimer(s.common.statusTimer, SecondsToTicks(s.common.statusInterval), true);
}

int StartFaxSession(FaxSession& s, FaxPrepareProc prepare, FaxStepProc step) {
  FaxCommonData& c = s.common;
  FaxPort* port = c.port;
  if (!port) return ecBadHandle;
  c.step = step;
  c.availHandle = port->AvailTrigger();
  c.timeoutTimer = port->AddTimer();
  c.statusTimer = port->AddTimer();
  c.outFreeWatch = port->AddStatusWatch(stOutputFree);
  c.outUsedWatch = port->AddStatusWatch(stOutputUsed);
  c.modemStatusWatch = port->AddStatusWatch(stModemStatus);
  // All six triggers are added before any is checked. A handle of 0 or less means the port had
  // none left, and FinishFaxSession then drops the ones that were obtained.
  for (int handle : {c.availHandle, c.timeoutTimer, c.statusTimer, c.outFreeWatch,
                     c.outUsedWatch, c.modemStatusWatch}) {
    if (handle <= 0) {
      ReportFaxError(s, ecNoMoreTriggers);
      FinishFaxSession(s);
      return ecNoMoreTriggers;
    }
  }
  // The prepare step reports failure through common.error; the owner then gets the final status
  // (fsmLast) before the run is finished.
  prepare(s);
  if (c.error != ecOK) {
    NotifyOwner(s, FaxMsgStatus, fsmLast);
    FinishFaxSession(s);
    return c.error;
  }
  FaxSession* self = &s;
  // The prologue reads event 0 as data-available, so the first step runs as if input had arrived.
  step(s, 0, 0);
  // The first step may already have ended the run (FinishFaxSession).
  if (!c.step) return ecOK;
  // The handler holds a raw pointer, so the session must stay alive until FinishFaxSession removes
  // the handler; events that arrive after step is cleared are ignored.
  int rc = port->SetHandler([self](int event, int handle) {
    if (self->common.step) self->common.step(*self, event, handle);
  });
  if (rc != ecOK) {
    ReportFaxError(s, rc);
    FinishFaxSession(s);
    return rc;
  }
  ArmStatusTimer(s);
  return ecOK;
}

void FinishFaxSession(FaxSession& s) {
  FaxCommonData& c = s.common;
  if (c.port) {
    // Handles are zeroed after they are dropped, so a second FinishFaxSession drops nothing and
    // the timer helpers become no-ops.
    for (int* handle : {&c.timeoutTimer, &c.statusTimer, &c.outFreeWatch, &c.outUsedWatch,
                        &c.modemStatusWatch}) {
      if (*handle > 0) c.port->DropTrigger(*handle);
      *handle = 0;
    }
    c.port->RemoveHandler();
  }
  c.step = nullptr;
  c.sessionInitialised = false;
  // Post is used rather than Send, so the owner handles the finish later on its own loop and not
  // inside this call.
  if (c.owner) c.owner->Post(s, FaxMsgFinish, c.error);
}

bool ModemGone(const FaxSession& s) {
  return s.common.port && s.common.port->LineError() != ecOK;
}

bool FaxStepPrologue(FaxSession& s, int& event, int& handle, int abortState) {
  FaxCommonData& c = s.common;
  if (event == FaxMsgUserAbort) {
    SetFaxStatus(s, fsUserAbort);
    c.error = ecCancelRequested;
    s.state = abortState;
    return true;
  }
  // A modem that went away answers nothing more: the call fails at the
  // next event (the status timer brings one within a second) with the
  // port's code, and the abort state ends the run (ModemGone).
  if (ModemGone(s) && s.state != abortState) {
    ReportFaxError(s, c.port->LineError());
    s.state = abortState;
    return true;
  }
  // Data-available events and the start event both map to the avail handle. Any other handle, the
  // modem status watch included, ends the step here.
  if (event == TriggerAvailMsg || event == 0) handle = c.availHandle;
  if (handle != c.availHandle && handle != c.timeoutTimer && handle != c.statusTimer &&
      handle != c.outFreeWatch && handle != c.outUsedWatch)
    return false;
  // A status tick only notifies and rearms the timer. A pending dirty status is sent on any
  // accepted event, which then goes on to the state machine.
  bool statusEvent = handle == c.statusTimer && event == TriggerTimerMsg;
  if (statusEvent || s.modem.statusDirty) {
    s.modem.statusDirty = false;
    NotifyOwner(s, FaxMsgStatus, fsmOrdinary);
    ArmStatusTimer(s);
    if (statusEvent) return false;
  }
  return true;
}

FaxProgress GetFaxProgress(const FaxSession& s) {
  FaxProgress p;
  const FaxCommonData& c = s.common;
  if (s.direction == FaxDirection::Send) {
    p.pageCount = s.reader ? s.reader->PageCount() : c.totalPages;
    p.pageNumber = c.coverInProgress ? 0 : c.currentPage;
    p.pageLength = c.pageLength;
    long queued = c.port ? c.port->OutputQueued() : 0;
    // Queued bytes have not reached the line yet and are subtracted: 5000 sent with 1200 queued
    // reports 3800. A queue of exactly 1 counts as empty, and the result never goes below 0.
    if (queued == 1) queued = 0;
    p.bytesTransferred = std::max(0L, c.bytesTransferred - queued);
  } else {
    p.pageNumber = c.currentPage;
    p.bytesTransferred = c.bytesTransferred;
  }
  return p;
}

}  // namespace tv
