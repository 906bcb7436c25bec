// The types the fax components share with their callers: fax classes and
// sets of them, the history log codes, the naming modes of received files
// and the events that must return an answer to the engine.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace tv {

class TTvCustomSendFax;
class TTvCustomReceiveFax;

// Ordinals 0..4, the same numbers as the session's fax class.
enum TFaxClass : uint8_t { fcUnknown, fcDetect, fcClass1, fcClass2, fcClass2_0 };

// A set of fax classes: one bit per ordinal (Class 1 is 4, Class 2 is 8,
// Class 2.0 is 16).
class TFaxClassSet {
 public:
  constexpr TFaxClassSet() = default;
  constexpr bool Has(TFaxClass c) const { return (bits_ & Bit(c)) != 0; }
  constexpr void Add(TFaxClass c) { bits_ |= Bit(c); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr unsigned Bits() const { return bits_; }
  constexpr bool operator==(const TFaxClassSet&) const = default;

 private:
  static constexpr unsigned Bit(TFaxClass c) { return 1u << static_cast<unsigned>(c); }
  unsigned bits_ = 0;
};

// Codes of the log notification and of the history file.
enum TFaxLogCode : uint8_t {
  lcTransmitStart = 1,
  lcTransmitOK = 2,
  lcTransmitFail = 3,
  lcReceiveStart = 4,
  lcReceiveOK = 5,
  lcReceiveSkip = 6,
  lcReceiveFail = 7,
};

// How a receive component names the files it receives into when no
// OnFaxName handler does: "noname.apf", FAX0001.APF..., or MMDD0001.APF...
enum TNameMode : uint8_t { nmPlain = 0, nmCounter = 1, nmDate = 2 };

// Where a status display's window appears when it is shown.
enum TPosition : uint8_t { poDesigned, poScreenCenter };

// Events whose answer goes back into the running engine step. They run on
// the user-interface thread inside the step, so they must return quickly
// (an answer that takes longer than a second counts as "no").
//
// The engine wants the next fax: the handler fills the three strings (they
// arrive empty); an empty phone number means that there is none.
using TFaxNextEvent = std::function<void(TTvCustomSendFax* cp, QString& phoneNumber,
                                         QString& faxFile, QString& coverFile)>;
// A call has been identified: the handler sets accept (it arrives true).
using TFaxAcceptEvent = std::function<void(TTvCustomReceiveFax* cp, bool& accept)>;
// The engine wants the file to receive into: name arrives holding FaxFile.
using TFaxNameEvent = std::function<void(TTvCustomReceiveFax* cp, QString& name)>;

}  // namespace tv
