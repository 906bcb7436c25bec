#include "send/virtual/virtual_fax_line.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <csignal>

#include "platform/core/error_codes.h"
#include "send/config/app_folder.h"
#include "send/config/configuration.h"
#include "send/config/program_files.h"
#include "send/fax/qt_com_port.h"
#include "send/modem/modem_port.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

// How long the line has to make its modem before the open gives up.
constexpr int kStartMs = 10000;
// How long a line asked to stop may take before it is killed.
constexpr int kStopMs = 3000;

std::string& ProgramOverride() {
  static std::string program;
  return program;
}

std::atomic<int> gRunning{0};

// The last line the program wrote to its log, to say why it ended.
std::string LastLogLine() {
  QFile log(QString::fromStdString(VirtualLineLog().string()));
  if (!log.open(QIODevice::ReadOnly)) return {};
  const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
  return lines.isEmpty() ? std::string() : lines.last().trimmed().toStdString();
}

void Stop(QProcess& line) {
  if (line.state() == QProcess::NotRunning) return;
  line.terminate();  // the line ends in order: removes its link, reports
  if (!line.waitForFinished(kStopMs)) {
    line.kill();
    line.waitForFinished(kStopMs);
  }
}

// The emulated modem's pseudo-terminal with the line process behind it: the
// line lives exactly as long as the port has the device open.
class TVirtualLineDevice : public TLineDevice {
 public:
  TVirtualLineDevice(std::unique_ptr<TLineDevice> modem, std::unique_ptr<QProcess> line)
      : modem_(std::move(modem)), line_(std::move(line)) {
    ++gRunning;
  }
  ~TVirtualLineDevice() override {
    modem_.reset();  // the port lets go of the modem before the line ends
    Stop(*line_);
    --gRunning;
  }

  int Fd() const override { return modem_->Fd(); }
  long Read(uint8_t* data, size_t size) override { return modem_->Read(data, size); }
  long Write(const uint8_t* data, size_t size) override { return modem_->Write(data, size); }
  size_t OutputPending() override { return modem_->OutputPending(); }
  void DiscardInput() override { modem_->DiscardInput(); }
  void DiscardOutput() override { modem_->DiscardOutput(); }
  int Configure(const TLineSettings& settings) override { return modem_->Configure(settings); }
  int SetLineSignals(bool dtr, bool rts) override { return modem_->SetLineSignals(dtr, rts); }
  unsigned ModemStatus() override { return modem_->ModemStatus(); }
  void WaitInput(TEventLoop& loop, int64_t ms) override { modem_->WaitInput(loop, ms); }
  std::string LastError() const override { return modem_->LastError(); }
  std::string Name() const override { return std::string(kVirtualDevice) + " (" + modem_->Name() + ")"; }

 private:
  std::unique_ptr<TLineDevice> modem_;
  std::unique_ptr<QProcess> line_;
};

// A fresh link name for each line: a line being stopped may still hold the
// last one.
fs::path NewLinkPath() {
  static int count = 0;
  return fs::path(QDir::tempPath().toStdString()) /
         ("telvane-virtual-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
}

int OpenVirtualLine(const TLineSettings& settings, std::unique_ptr<TLineDevice>& device,
                    std::string& reason) {
  const std::string program = VirtualLineProgram();
  if (program.empty()) {
    reason = "the virtual fax line telvane-line was not found beside the program";
    return ecDefault;
  }
  std::error_code ec;
  fs::create_directories(VirtualFaxFolder(), ec);
  const fs::path link = NewLinkPath();
  fs::remove(link, ec);

  auto line = std::make_unique<QProcess>();
  line->setProgram(QString::fromStdString(program));
  line->setArguments({"--answer", QString::fromStdString(VirtualFaxFolder().string()), "--calls",
                      "0", "--link", QString::fromStdString(link.string())});
  line->setProcessChannelMode(QProcess::MergedChannels);
  line->setStandardOutputFile(QString::fromStdString(VirtualLineLog().string()), QIODevice::Append);
  line->setStandardInputFile(QProcess::nullDevice());
  // The line ends with the program, even when the program is killed.
  line->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  line->start();
  if (!line->waitForStarted(kStartMs)) {
    reason = "the virtual fax line " + program + " could not be started: " +
             line->errorString().toStdString();
    return ecDefault;
  }
  // The line makes its link once its modem is ready.
  for (int waited = 0; !fs::exists(link, ec); waited += 20) {
    if (line->waitForFinished(20) || waited >= kStartMs) {
      Stop(*line);
      const std::string last = LastLogLine();
      reason = "the virtual fax line gave no modem" + (last.empty() ? "" : ": " + last);
      return ecDefault;
    }
  }
  std::unique_ptr<TLineDevice> modem;
  const int rc = OpenTermiosDevice(link.string(), settings, modem, reason);
  if (rc != 0) {
    Stop(*line);
    return rc;
  }
  device = std::make_unique<TVirtualLineDevice>(std::move(modem), std::move(line));
  return 0;
}

}  // namespace

bool IsVirtualDevice(const std::string& device) {
  return QString::fromStdString(device).trimmed().compare(kVirtualDevice, Qt::CaseInsensitive) == 0;
}

fs::path VirtualFaxFolder() { return AppFolder() / "VirtualFax"; }
fs::path VirtualLineLog() { return AppFolder() / "VIRTUAL.LOG"; }

std::string VirtualLineProgram() {
  if (!ProgramOverride().empty()) return ProgramOverride();
  return CompanionProgram("telvane-line").string();
}

void SetVirtualLineProgram(const std::string& path) { ProgramOverride() = path; }

int OpenPortDevice(const std::string& path, const TLineSettings& settings,
                   std::unique_ptr<TLineDevice>& device, std::string& reason) {
  if (IsVirtualDevice(path)) return OpenVirtualLine(settings, device, reason);
  return OpenTermiosDevice(path, settings, device, reason);
}

bool ModemAnswersAt(const std::string& device) {
  std::error_code ec;
  if (device.empty() || IsVirtualDevice(device) || !fs::exists(device, ec)) return false;
  TTvQtComPort port;
  port.SetComNumber(1);
  port.SetDevicePath(device);
  try {
    port.SetOpen(true);
  } catch (const std::exception&) {
    return false;
  }
  const bool answered = ModemAnswersOk(port, "AT\r", 18);
  ClosePortQuietly(port);
  return answered;
}

namespace {
TModemProbe& Probe() {
  static TModemProbe probe;
  return probe;
}
}  // namespace

void SetModemProbe(TModemProbe probe) { Probe() = std::move(probe); }

bool UseVirtualLineWithoutModem(TConfiguration& config) {
  for (const std::string& device : config.PortDevices) {
    if (IsVirtualDevice(device)) return false;
    if (Probe() ? Probe()(device) : ModemAnswersAt(device)) return false;
  }
  config.PortDevices[0] = kVirtualDevice;
  return true;
}

int RunningVirtualLines() { return gRunning.load(); }

}  // namespace tv
