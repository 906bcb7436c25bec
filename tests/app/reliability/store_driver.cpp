// The store driver: runs one operation of the fax store over and over
// through the program's own code (the main window offscreen, its list
// operations, its printer intake, its receive mode, its send dialog), so
// that scripts/kill-test.sh can kill it at any moment, and checks the data
// folder after a kill. Before each operation it writes a journal (written
// beside and renamed into place, so that it is always whole): the
// operation, the row it works on and every live row of the table as it
// stood. The check then demands that the tables open and every tag agrees
// with its rows, that every row of the journal is still there (only the
// row the operation worked on may have changed, or gone for a delete),
// that at most the one row the operation adds is new, and that every fax
// file a row names is whole.
//
//   store_driver seed HOME ROWS           an outgoing table with ROWS rows, a body each
//   store_driver list HOME JOURNAL        clone, delete, archive and edit rows at random
//   store_driver intake HOME JOURNAL APF  printed faxes (APF + .JFD) taken in one by one
//   store_driver receive HOME LINK JOURNAL [CALLS]  receive mode on the modem at LINK
//   store_driver send HOME LINE COUNT APF  COUNT rows sent one after another on the virtual line
//   store_driver journal HOME JOURNAL OP  the journal of an operation another program runs
//   store_driver check HOME JOURNAL       the check after a kill (exit 1 and the fault)
//
// HOME is the data folder (TELVANE_HOME). receive and send print the
// process's resident memory and open descriptors after each fax.
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/intake/hand_over_file.h"
#include "app/phonebook/enter_edit.h"
#include "app/phonebook/fax_editor.h"
#include "app/shell/main_screen.h"
#include "app/store/fax_tables.h"
#include "app/store/store_folders.h"
#include "app/store/table_schemas.h"
#include "images/apf/apf_file.h"
#include "platform/core/exceptions.h"
#include "send/config/configuration.h"
#include "send/dialog/send_fax_form.h"
#include "send/sound/wave_sound.h"
#include "send/ui/messages.h"
#include "send/ui/modal_dialog.h"
#include "send/virtual/virtual_fax_line.h"
#include "tests/support/qt_application.h"

namespace fs = std::filesystem;

namespace tv {
namespace {

// ---- Rows and the journal --------------------------------------------------------

// A live row: its record bytes without the deletion flag, by its file name
// (FAXDOC of an outgoing row, FAXFILE of a received one).
using Rows = std::multimap<std::string, std::string>;

struct Journal {
  std::string table;  // "ZTOUT" or "ZTREC"
  std::string op;     // clone, delete, archive, edit, intake, receive, rebuild
  std::string target; // the file name of the row worked on (or added)
  Rows rows;
};

std::string KeyField(const std::string& table) { return table == "ZTREC" ? "FAXFILE" : "FAXDOC"; }

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The value of a field in a row's bytes (the deletion flag cut off).
std::string FieldOf(XbaseTable& t, const std::string& bytes, const std::string& name) {
  size_t at = 0;
  for (int i = 0; i < t.FieldCount(); ++i) {
    if (t.Field(i).name == name) return Trimmed(bytes.substr(at, t.Field(i).width));
    at += t.Field(i).width;
  }
  return {};
}

std::string LeadTrimmed(std::string s) {
  s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
  return s;
}

// A row as text, one value after the other, each ended by "|": logical
// values as T or F, numbers without their leading blanks.
std::string ValueText(char type, std::string v) {
  if (type == 'L') return (v == "T" || v == "t" || v == "Y" || v == "y") ? "T" : "F";
  if (type == 'N') return LeadTrimmed(v);
  return v;
}

// The live rows of a table, as text, by their file name.
Rows LiveRows(XbaseTable& t, const std::string& table) {
  Rows rows;
  for (int r = 1; r <= t.RecordCount(); ++r) {
    const std::string raw = t.RecordBytes(r);
    if (raw[0] == '*') continue;
    const std::string bytes = raw.substr(1);
    std::string text;
    for (int i = 0; i < t.FieldCount(); ++i)
      text += ValueText(t.Field(i).type, FieldOf(t, bytes, t.Field(i).name)) + '|';
    rows.emplace(FieldOf(t, bytes, KeyField(table)), text);
  }
  return rows;
}

void WriteJournal(const fs::path& path, const Journal& j) {
  const fs::path tmp = path.string() + ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << j.table << '\n' << j.op << '\n' << j.target << '\n';
    for (const auto& [key, bytes] : j.rows) out << bytes.size() << ' ' << bytes << '\n';
  }
  fs::rename(tmp, path);
}

bool ReadJournal(const fs::path& path, Journal& j) {
  std::ifstream in(path, std::ios::binary);
  if (!std::getline(in, j.table) || !std::getline(in, j.op) || !std::getline(in, j.target)) return false;
  size_t size = 0;
  while (in >> size) {
    in.get();
    std::string bytes(size, ' ');
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    in.get();
    j.rows.emplace(std::string(), bytes);
  }
  return true;
}

// The table's rows as they stand, read through a table of its own while
// the window has its copy open (the window opens it exclusively, so the
// rows are read from the window's table instead).
Rows WindowRows(TStoreTable& t, const std::string& table) {
  Rows rows;
  const std::string filter = t.FilterExpression();
  t.SetFilterExpression(kNotDeletedFilter);
  for (int i = 0; i < t.VisibleCount(); ++i) {
    t.GoToPosition(i);
    std::string bytes;
    for (const XbaseField& f : t.Schema().fields) {
      const int n = t.FieldIndex(f.name);
      bytes += ValueText(f.type, f.type == 'L' ? (t.AsBoolean(n) ? "T" : "F") : t.AsString(n)) + '|';
    }
    rows.emplace(t.AsString(KeyField(table)), bytes);
  }
  t.SetFilterExpression(filter);
  return rows;
}

// ---- Resident memory and descriptors -------------------------------------------

std::string ProcessFigures() {
  std::ifstream status("/proc/self/status");
  std::string line, rss;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) rss = line.substr(6);
  while (!rss.empty() && (rss.front() == ' ' || rss.front() == '\t')) rss.erase(0, 1);
  int fds = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++fds;
  }
  return "rss " + rss + " fds " + std::to_string(fds - 1);  // less the listing's own
}

// ---- The window ------------------------------------------------------------------

struct SilentSound : TWaveSound {
  void Play(const QString&) override {}
};

QApplication* App() { return tv::test::TestApplication("store_driver"); }

QStringList& Messages() {
  static QStringList messages;
  return messages;
}

// The window on the data folder, every question answered yes, every
// dialog by the current hook; the information boxes are kept.
std::unique_ptr<TMainScreen> OpenWindow(const fs::path& home) {
  App();
  setenv("TELVANE_HOME", home.c_str(), 1);
  Configuration() = TConfiguration();
  SetMessageHook([](TMessageKind kind, const QString& caption, const QString& text) {
    if (kind == TMessageKind::mkInformation) Messages() << caption + ": " + text;
    return true;
  });
  SetDialogHook([](QDialog&) { return int(QDialog::Rejected); });
  SetModemProbe([](const std::string&) { return false; });
  static SilentSound sound;
  SetWaveSound(&sound);
  auto screen = std::make_unique<TMainScreen>();
  screen->FormActivate();
  return screen;
}

void RunEvents(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) tv::test::WaitForEvents(static_cast<int>(ms - clock.elapsed()));
}

bool RunUntil(const std::function<bool()>& done, int seconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < seconds * 1000)
    tv::test::WaitForEvents(100);
  return done();
}

// A fax file of the data folder's own: a copy of a given one.
void CopyInto(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// ---- seed ---------------------------------------------------------------------------

int Seed(const fs::path& home, int count, const fs::path& apf) {
  setenv("TELVANE_HOME", home.c_str(), 1);
  fs::create_directories(home / "SEND");
  XbaseTable t;
  if (!OpenOutgoingTable(t)) return 1;
  for (int i = 0; i < count; ++i) {
    // The rows of a big table (no fax file given) name no files.
    const fs::path body = apf.empty() ? fs::path("T" + std::to_string(i) + ".APF") : SendFileName("FAX");
    if (!apf.empty()) CopyInto(apf, body);
    t.Append();
    t.SetString("FAXDOC", body.filename().string());
    t.SetString("RECIPIENT", "Recipient " + std::to_string(i));
    t.SetString("SUBJECT", "Subject " + std::to_string(i));
    t.SetString("PHONE", "555" + std::to_string(1000 + i));
    t.SetBoolean("ARCHIVED", false);
    t.Post();
    if (!apf.empty() || i % 3 != 0) continue;
    t.Delete();  // a big table for the rebuild keeps some rows to pack away
  }
  std::printf("%d rows\n", t.RecordCount());
  return 0;
}

// ---- list ---------------------------------------------------------------------------

int List(const fs::path& home, const fs::path& journal) {
  auto screen = OpenWindow(home);
  TStoreTable& t = screen->FaxTable();
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  int edits = 0;
  for (;;) {
    t.SetFilterExpression("");  // archived rows too: archiving toggles
    const int count = t.VisibleCount();
    if (count == 0) return 1;
    t.GoToPosition(static_cast<int>(random() % count));
    const int record = t.RecordNumber();
    const std::string target = t.AsString("FAXDOC");
    const int pick = static_cast<int>(random() % 100);
    // The table stays between 10 and 40 rows.
    std::string op = pick < 30 ? "clone" : pick < 55 ? "delete" : pick < 75 ? "archive" : "edit";
    if (count < 10 && op == "delete") op = "clone";
    if (count > 40 && op == "clone") op = "delete";
    Journal j{"ZTOUT", op, target, WindowRows(t, "ZTOUT")};
    WriteJournal(journal, j);
    t.GoToRecord(record);
    if (op == "clone") {
      screen->CloneButtonClick();
    } else if (op == "delete") {
      screen->DeleteFromSend();
    } else if (op == "archive") {
      screen->ArchivebuttonClick();
    } else {
      const std::string subject = "Edited " + std::to_string(++edits);
      SetDialogHook([&subject](QDialog& dialog) {
        auto* editor = qobject_cast<TFaxEditor*>(&dialog);
        if (!editor) return int(QDialog::Rejected);
        editor->Subject().setText(QString::fromStdString(subject));
        editor->Notes().setText("Notes of " + QString::fromStdString(subject));
        return int(QDialog::Accepted);
      });
      screen->EditAPFFax();
      SetDialogHook([](QDialog&) { return int(QDialog::Rejected); });
    }
    if (!Messages().isEmpty()) {
      std::fprintf(stderr, "%s\n", Messages().join("\n").toStdString().c_str());
      return 1;
    }
    QCoreApplication::processEvents();
  }
}

// ---- intake -------------------------------------------------------------------------

int Intake(const fs::path& home, const fs::path& journal, const fs::path& apf) {
  auto screen = OpenWindow(home);
  TStoreTable& t = screen->FaxTable();
  const fs::path send = SendFolder();
  for (int n = 0;; ++n) {
    // A printed fax as the fax printer leaves it: the fax whole, then its
    // hand-over file (each written beside and renamed into place).
    std::string name;
    for (int i = n;; ++i) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "PD%06d", i % 1000000);
      name = buf;
      std::error_code ec;
      if (!fs::exists(send / (name + ".APF"), ec) && !fs::exists(send / (name + ".JFD"), ec)) break;
    }
    t.SetFilterExpression("");
    Journal j{"ZTOUT", "intake", name + ".APF", WindowRows(t, "ZTOUT")};
    // Ten rows are enough; the oldest go with their files.
    while (t.VisibleCount() > 10) {
      t.GoToPosition(0);
      screen->DeleteFromSend();
      j.rows = WindowRows(t, "ZTOUT");
    }
    WriteJournal(journal, j);
    CopyInto(apf, send / (name + ".tmp"));
    fs::rename(send / (name + ".tmp"), send / (name + ".APF"));
    {
      std::ofstream out(send / (name + ".jtmp"), std::ios::binary);
      out << HandOverText({"555" + std::to_string(n % 10000), "Printed " + std::to_string(n), "Intake " + name});
    }
    fs::rename(send / (name + ".jtmp"), send / (name + ".JFD"));
    screen->ProcessExtraPDFaxFiles();
    if (!Messages().isEmpty()) {
      std::fprintf(stderr, "%s\n", Messages().join("\n").toStdString().c_str());
      return 1;
    }
  }
}

// ---- receive ------------------------------------------------------------------------

int Receive(const fs::path& home, const std::string& link, const fs::path& journal, int calls) {
  auto screen = OpenWindow(home);
  TStoreTable& t = screen->RecTable();
  TConfiguration& c = Configuration();
  c.PortDevices[0] = link;
  c.ComPort = 0;
  c.FaxClass = 1;
  t.SetFilterExpression("");
  const Rows before = WindowRows(t, "ZTREC");
  const int start = static_cast<int>(before.size());
  WriteJournal(journal, {"ZTREC", "receive", "", before});
  screen->ReceiveButtonClick();
  if (!screen->ReceiveModeActive()) {
    std::fprintf(stderr, "receive mode did not start: %s\n", Messages().join("\n").toStdString().c_str());
    return 1;
  }
  std::printf("start %s\n", ProcessFigures().c_str());
  std::fflush(stdout);
  int seen = 0;
  while (calls == 0 || seen < calls) {
    const int messagesBefore = static_cast<int>(Messages().size());
    if (!RunUntil([&] { return t.VisibleCount() - start > seen || Messages().size() > messagesBefore; }, 600))
      break;
    if (Messages().size() > messagesBefore) {
      std::printf("message %s\n", Messages().back().toStdString().c_str());
      if (t.VisibleCount() - start <= seen) continue;
    }
    ++seen;
    RunEvents(200);
    std::printf("fax %d %s\n", seen, ProcessFigures().c_str());
    std::fflush(stdout);
  }
  screen->ReceiveButtonClick();
  RunEvents(500);
  std::printf("end %s\n", ProcessFigures().c_str());
  return seen == calls ? 0 : 1;
}

// ---- send ---------------------------------------------------------------------------

int Send(const fs::path& home, const std::string& line, int count, const fs::path& apf) {
  auto screen = OpenWindow(home);
  SetVirtualLineProgram(line);
  TStoreTable& t = screen->FaxTable();
  // The queue: COUNT printed faxes, taken in by the window.
  const fs::path send = SendFolder();
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "SOAK%04d", i);
    CopyInto(apf, send / (std::string(name) + ".APF"));
    std::ofstream(send / (std::string(name) + ".JFD"), std::ios::binary)
        << HandOverText({"555" + std::to_string(2000 + i), "Soak " + std::to_string(i), name});
  }
  screen->ProcessExtraPDFaxFiles();
  if (t.VisibleCount() != count) {
    std::fprintf(stderr, "the queue has %d rows, not %d\n", t.VisibleCount(), count);
    return 1;
  }
  std::printf("start %s\n", ProcessFigures().c_str());
  std::fflush(stdout);
  int sent = 0;
  for (int i = 0; i < count; ++i) {
    t.GoToPosition(i);
    QString result;
    SetDialogHook([&result](QDialog& dialog) {
      auto* form = qobject_cast<TSendFaxForm*>(&dialog);
      if (!form) return int(QDialog::Rejected);
      form->show();
      QCoreApplication::processEvents();
      form->findChild<QPushButton*>("SendFaxButton")->click();
      RunUntil([form] { return form->SendResult != "Cancelled"; }, 400);
      result = form->SendResult;
      form->close();
      return int(QDialog::Rejected);
    });
    Messages().clear();
    screen->SendButtonClick();
    if (result == "Sent") ++sent;
    RunEvents(200);
    std::printf("fax %d %s %s\n", i + 1, result.toStdString().c_str(), ProcessFigures().c_str());
    std::fflush(stdout);
  }
  SetDialogHook([](QDialog&) { return int(QDialog::Rejected); });
  std::printf("end %s, %d of %d sent\n", ProcessFigures().c_str(), sent, count);
  return sent == count ? 0 : 1;
}

// ---- journal --------------------------------------------------------------------

// The journal of an operation run by another program (the rebuild of
// telvane-fax table rebuild) on the outgoing table.
int WriteTableJournal(const fs::path& home, const fs::path& journal, const std::string& op) {
  setenv("TELVANE_HOME", home.c_str(), 1);
  XbaseTable t;
  if (!OpenOutgoingTable(t)) return 1;
  WriteJournal(journal, {"ZTOUT", op, "", LiveRows(t, "ZTOUT")});
  return 0;
}

// ---- check --------------------------------------------------------------------------

// A fax file is whole when its header counts its pages and every page's
// data is in the file. Returns the page count, or -1.
int WholeFaxPages(const fs::path& file) {
  int rc = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(OpenApfForReading(file.string(), rc), &std::fclose);
  if (!in) return -1;
  ApfFileHeader header;
  if (ReadApfFileHeader(in.get(), header) < 0 || header.pageCount == 0) return -1;
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  for (int p = 1; p <= header.pageCount; ++p) {
    ApfPageHeader page;
    if (SeekApfPage(in.get(), header, p, page) < 0 || page.dataLength == 0) return -1;
    if (static_cast<uintmax_t>(std::ftell(in.get())) + page.dataLength > size) return -1;
  }
  return header.pageCount;
}

// The PAGES value of a received row's text.
std::string PagesOf(XbaseTable& t, const std::string& text) {
  size_t at = 0;
  for (int i = 0; i < t.FieldCount(); ++i) {
    const size_t bar = text.find('|', at);
    if (t.Field(i).name == "PAGES") return text.substr(at, bar - at);
    at = bar + 1;
  }
  return {};
}

int CheckTable(XbaseTable& t, const TTableSchema& schema, std::string& fault) {
  if (t.IndexStatus() == XbaseIndexStatus::isSetAside) {
    fault = schema.fileName + std::string(": ") + t.IndexStatusText();
    return 1;
  }
  if (t.TagCount() != static_cast<int>(schema.tags.size())) {
    fault = schema.fileName + std::string(": ") + std::to_string(t.TagCount()) + " tags, not " +
            std::to_string(schema.tags.size());
    return 1;
  }
  const std::vector<std::string> faults = t.VerifyIndex();
  if (!faults.empty()) {
    fault = schema.fileName + std::string(": ") + faults.front();
    return 1;
  }
  return 0;
}

int Check(const fs::path& home, const fs::path& journalPath) {
  setenv("TELVANE_HOME", home.c_str(), 1);
  Journal j;
  if (!ReadJournal(journalPath, j)) {
    std::printf("no journal yet\n");
    return 0;
  }
  std::string fault;
  XbaseTable out, rec;
  // Opened as the program opens them: an index a change was cut short in
  // is made again from the rows.
  if (!OpenOutgoingTable(out) || !OpenReceivedTable(rec)) {
    std::printf("FAULT: the tables do not open\n");
    return 1;
  }
  if (CheckTable(out, OutgoingSchema(), fault) || CheckTable(rec, ReceivedSchema(), fault)) {
    std::printf("FAULT: %s\n", fault.c_str());
    return 1;
  }
  XbaseTable& t = j.table == "ZTREC" ? rec : out;
  Rows now = LiveRows(t, j.table);
  // Rows of now that the journal does not have, by file name.
  std::multimap<std::string, std::string> changed(now.begin(), now.end());
  const std::string keyField = KeyField(j.table);
  int lost = 0;
  for (const auto& [ignored, text] : j.rows) {
    // The row as the journal has it, or (the row worked on) changed.
    std::string key = text;
    {
      // The key field's value within the window's text.
      size_t at = 0;
      for (int i = 0; i < t.FieldCount(); ++i) {
        const size_t bar = key.find('|', at);
        if (t.Field(i).name == keyField) {
          key = text.substr(at, bar - at);
          break;
        }
        at = bar + 1;
      }
    }
    auto same = std::find_if(changed.begin(), changed.end(), [&](const auto& e) { return e.second == text; });
    if (same != changed.end()) {
      changed.erase(same);
      continue;
    }
    if (key == j.target && (j.op == "delete" || j.op == "edit" || j.op == "archive")) {
      auto it = changed.find(key);
      if (it != changed.end()) changed.erase(it);
      else if (j.op != "delete") ++lost;
      continue;
    }
    std::printf("FAULT: lost row %s\n", text.c_str());
    ++lost;
  }
  if (lost) {
    std::printf("FAULT: %d rows lost\n", lost);
    return 1;
  }
  // What is left is new: one row at most, from an operation that adds one.
  if (changed.size() > 1 || (!changed.empty() && j.op != "clone" && j.op != "intake" && j.op != "receive")) {
    std::printf("FAULT: %zu rows that the %s did not make, first %s\n", changed.size(), j.op.c_str(),
                changed.begin()->second.c_str());
    return 1;
  }
  // Two rows never name one fax file (deleting one would take the other's).
  std::map<std::string, int> names;
  for (const auto& [key, bytes] : now)
    if (!key.empty() && ++names[UpperCaseName(key)] > 1) {
      std::printf("FAULT: two rows name %s\n", key.c_str());
      return 1;
    }
  // Every file a row names is whole (the rows of the big tables of the
  // rebuild name none).
  if (j.op == "rebuild" || j.op == "create") {
    std::printf("ok %s %zu rows before, %zu after\n", j.op.c_str(), j.rows.size(), now.size());
    return 0;
  }
  const fs::path folder = j.table == "ZTREC" ? ReceiveFolder() : SendFolder();
  for (const auto& [key, bytes] : now) {
    if (key.empty()) continue;
    const int pages = WholeFaxPages(StoredFilePath(folder, key));
    if (pages < 0) {
      std::printf("FAULT: the row of %s names a fax file that is missing or not whole\n", key.c_str());
      return 1;
    }
    const std::string counted = j.table == "ZTREC" ? PagesOf(t, bytes) : std::to_string(pages);
    if (counted != std::to_string(pages)) {
      std::printf("FAULT: the row of %s counts %s pages, its file %d\n", key.c_str(), counted.c_str(), pages);
      return 1;
    }
  }
  std::printf("ok %s %zu rows before, %zu after, %zu new\n", j.op.c_str(), j.rows.size(), now.size(),
              changed.size());
  return 0;
}

}  // namespace
}  // namespace tv

int main(int argc, char** argv) {
  using namespace tv;
  std::vector<std::string> a(argv + 1, argv + argc);
  try {
    if (a.size() >= 3 && a[0] == "seed") return Seed(a[1], std::atoi(a[2].c_str()), a.size() > 3 ? a[3] : "");
    if (a.size() == 3 && a[0] == "list") return List(a[1], a[2]);
    if (a.size() == 4 && a[0] == "intake") return Intake(a[1], a[2], a[3]);
    if (a.size() >= 4 && a[0] == "receive")
      return Receive(a[1], a[2], a[3], a.size() > 4 ? std::atoi(a[4].c_str()) : 0);
    if (a.size() == 5 && a[0] == "send") return Send(a[1], a[2], std::atoi(a[3].c_str()), a[4]);
    if (a.size() == 4 && a[0] == "journal") return WriteTableJournal(a[1], a[2], a[3]);
    if (a.size() == 3 && a[0] == "check") return Check(a[1], a[2]);
  } catch (const std::exception& e) {
    std::printf("FAULT: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: see the comment at the top of store_driver.cpp\n");
  return 2;
}
