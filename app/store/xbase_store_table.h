// A table of the fax store on the table engine: the TStoreTable the
// program's main window and rebuild dialog work with.
#pragma once

#include "app/store/store_table.h"

namespace tv {

// Wraps one engine table behind the TStoreTable interface. Every data, order, filter and
// navigation call passes straight through to table_. Only Open and Rebuild look at the schema.
class TXbaseStoreTable : public TStoreTable {
 public:
  // The phone book opens exclusively or shared as `exclusive` says; the
  // fax tables always open exclusively.
  explicit TXbaseStoreTable(const TTableSchema& schema, bool exclusive = true);

  // The engine's table, for code that needs more than the interface.
  XbaseTable& Table() { return table_; }

  // Returns the schema object passed to the constructor itself. Open relies on that object's
  // identity to choose how to open the table.
  const TTableSchema& Schema() const override { return schema_; }
  bool Open() override;
  // Close and IsOpen act on table_ directly, so a table can be closed and reopened through Open
  // with the same schema and flag.
  void Close() override { table_.Close(); }
  bool IsOpen() const override { return table_.IsOpen(); }
  std::vector<std::string> Rebuild(const TRebuildDisplay& display) override;

  // The order calls take the engine's order numbers and tags unchanged. OrderNumberOf maps a tag
  // name to the number that SetOrderByNumber takes.
  int SetOrderByNumber(int number) override { return table_.SetOrderByNumber(number); }
  int CurrentOrder() const override { return table_.CurrentOrder(); }
  int OrderNumberOf(const std::string& tag) const override { return table_.OrderNumberOf(tag); }
  void SetFilterExpression(const std::string& expression) override { table_.SetFilterExpression(expression); }
  std::string FilterExpression() const override { return table_.FilterExpression(); }

  int RecordCount() const override { return table_.RecordCount(); }
  int RecordNumber() const override { return table_.RecordNumber(); }
  void GoToRecord(int recordNumber) override { table_.GoToRecord(recordNumber); }
  void First() override { table_.First(); }
  int VisibleCount() override { return table_.VisibleCount(); }
  void GoToPosition(int position) override { table_.GoToPosition(position); }
  int PositionOf(int recordNumber) override { return table_.PositionOf(recordNumber); }

  int FieldIndex(const std::string& name) const override { return table_.FieldIndex(name); }
  std::string AsString(int field) const override { return table_.AsString(field); }
  bool AsBoolean(int field) const override { return table_.AsBoolean(field); }
  XbaseDate AsDateParts(int field) const override { return table_.AsDateParts(field); }
  int64_t AsInteger(int field) const override { return table_.AsInteger(field); }
  bool IsBlank(int field) const override { return table_.IsBlank(field); }
  void Append() override { table_.Append(); }
  void Edit() override { table_.Edit(); }
  void Post() override { table_.Post(); }
  void Cancel() override { table_.Cancel(); }
  void Delete() override { table_.Delete(); }
  void SetString(int field, const std::string& value) override { table_.SetString(field, value); }
  void SetBoolean(int field, bool value) override { table_.SetBoolean(field, value); }
  void SetDate(int field, const XbaseDate& date) override { table_.SetDate(field, date); }
  void SetInteger(int field, int64_t value) override { table_.SetInteger(field, value); }
  using TStoreTable::AsBoolean;
  using TStoreTable::AsString;
  using TStoreTable::SetBoolean;
  using TStoreTable::SetDate;
  using TStoreTable::SetInteger;
  using TStoreTable::SetString;

  // The handler is moved into the engine table, which owns it from then on. The two calls below
  // switch its notifications off and on again.
  void SetChangeHandler(std::function<void(XbaseChange)> handler) override {
    table_.SetChangeHandler(std::move(handler));
  }
  void DisableNotifications() override { table_.DisableNotifications(); }
  void EnableNotifications() override { table_.EnableNotifications(); }

 private:
  // Held by reference, so the schema must outlive this table. Open tells the outgoing and received
  // tables from the phone book by comparing this object's address.
  const TTableSchema& schema_;
  // Read only when the schema is neither fax schema, in the phone book branch of Open.
  bool exclusive_;
  // The engine table that every forwarding member works on. Table() exposes it as well.
  XbaseTable table_;
};

}  // namespace tv
