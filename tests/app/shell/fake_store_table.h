// A table of the fax store held in memory, for the main window's tests: the
// rows a test chooses, the schema's tags as orders, the filters the window
// applies, and failures on demand. Files are not touched.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/store/store_table.h"

namespace tv {

class TFakeStoreTable : public TStoreTable {
 public:
  explicit TFakeStoreTable(const TTableSchema& schema);

  // A row by field name, values as the table stores them ("T", "20260301").
  void AddRow(const std::vector<std::pair<std::string, std::string>>& values, bool deleted = false);

  bool openFails = false;  // Open() returns false
  bool readsFail = false;  // moving to a row and reading values raise EInOutError
  int rebuilds = 0;        // Rebuild() calls

  const TTableSchema& Schema() const override { return schema_; }
  bool Open() override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  std::vector<std::string> Rebuild(const TRebuildDisplay& display) override;

  int SetOrderByNumber(int number) override;
  int CurrentOrder() const override { return order_; }
  int OrderNumberOf(const std::string& tag) const override;
  void SetFilterExpression(const std::string& expression) override;
  std::string FilterExpression() const override { return filter_; }

  int RecordCount() const override { return static_cast<int>(rows_.size()); }
  int RecordNumber() const override;
  void GoToRecord(int recordNumber) override;
  void First() override;
  int VisibleCount() override { return static_cast<int>(View().size()); }
  void GoToPosition(int position) override;
  int PositionOf(int recordNumber) override;

  int FieldIndex(const std::string& name) const override;
  std::string AsString(int field) const override;
  bool AsBoolean(int field) const override { return AsString(field) == "T"; }
  XbaseDate AsDateParts(int field) const override;
  int64_t AsInteger(int field) const override;
  bool IsBlank(int field) const override { return AsString(field).empty(); }
  using TStoreTable::AsBoolean;
  using TStoreTable::AsString;

  void Append() override;
  void Edit() override;
  void Post() override;
  void Cancel() override { editing_ = kNotEditing; }
  void Delete() override;
  void SetString(int field, const std::string& value) override;
  void SetBoolean(int field, bool value) override { SetString(field, value ? "T" : "F"); }
  void SetDate(int field, const XbaseDate& date) override;
  void SetInteger(int field, int64_t value) override { SetString(field, std::to_string(value)); }
  using TStoreTable::SetBoolean;
  using TStoreTable::SetDate;
  using TStoreTable::SetInteger;
  using TStoreTable::SetString;
  bool postFails = false;  // Post() raises EInOutError and keeps the row unchanged

  void SetChangeHandler(std::function<void(XbaseChange)> handler) override { handler_ = std::move(handler); }
  void DisableNotifications() override { ++disabled_; }
  void EnableNotifications() override;

 private:
  struct Row {
    std::vector<std::string> values;
    bool deleted = false;
  };
  bool Visible(const Row& row) const;
  std::string Key(const Row& row, const std::string& expression) const;
  std::vector<int> View() const;  // row indexes in view order
  void Notify(XbaseChange change);
  void FailIfAsked() const;

  const TTableSchema& schema_;
  std::vector<Row> rows_;
  bool open_ = false;
  int order_ = 0;
  std::string filter_;
  int current_ = -1;  // row index, -1 none
  // The row being appended or edited: its index (rows_.size() for a new
  // row) and values.
  static constexpr int kNotEditing = -1;
  int editing_ = kNotEditing;
  Row edit_;
  std::function<void(XbaseChange)> handler_;
  int disabled_ = 0;
  bool pending_ = false;
};

}  // namespace tv
