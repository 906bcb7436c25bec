// One table of the fax store as the main window, its grids and the rebuild
// dialog use it: opening by the store's rules, orders and filter, moving
// through the visible rows, the values of the current row, change
// notifications and the rebuild. TXbaseStoreTable (xbase_store_table.h)
// is the table engine's; tests put a stand-in of their own in its place.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/store/table_rebuild.h"
#include "app/store/table_schemas.h"
#include "platform/xbase/xbase_table.h"

namespace tv {

// Calls that reach the table raise ETvException subclasses, as the table
// engine does (platform/xbase/xbase_table.h).
class TStoreTable {
 public:
  virtual ~TStoreTable() = default;

  // The table's layout: file name, fields, tags, grid columns.
  virtual const TTableSchema& Schema() const = 0;

  // Opens the table by the store's rules (fax_tables.h: created when
  // missing, tags built when the index file is missing, the table's filter
  // applied); false when it cannot be created or opened.
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Packs the table and builds its tags afresh (RebuildTable); the faults
  // met, one line each.
  virtual std::vector<std::string> Rebuild(const TRebuildDisplay& display) = 0;

  // Orders (0 physical, n the n-th tag) and the filter.
  virtual int SetOrderByNumber(int number) = 0;
  virtual int CurrentOrder() const = 0;
  virtual int OrderNumberOf(const std::string& tag) const = 0;
  virtual void SetFilterExpression(const std::string& expression) = 0;
  virtual std::string FilterExpression() const = 0;

  // Rows: physical numbers, and positions in the current view.
  virtual int RecordCount() const = 0;
  virtual int RecordNumber() const = 0;  // RecordCount() + 1 when none
  virtual void GoToRecord(int recordNumber) = 0;
  virtual void First() = 0;
  virtual int VisibleCount() = 0;
  virtual void GoToPosition(int position) = 0;
  virtual int PositionOf(int recordNumber) = 0;  // -1 when not visible

  // Values of the current row, by field number (FieldIndex).
  virtual int FieldIndex(const std::string& name) const = 0;  // -1 when none
  virtual std::string AsString(int field) const = 0;
  virtual bool AsBoolean(int field) const = 0;
  virtual XbaseDate AsDateParts(int field) const = 0;
  virtual int64_t AsInteger(int field) const = 0;
  virtual bool IsBlank(int field) const = 0;

  // Editing, as the table engine does it: Append starts a new blank row,
  // Edit the current one; the setters change the row being edited (a
  // character value longer than its field is cut); Post writes it and keeps
  // it current; Cancel drops the change. Delete sets the deletion flag of
  // the current row (the next visible row becomes current).
  virtual void Append() = 0;
  virtual void Edit() = 0;
  virtual void Post() = 0;
  virtual void Cancel() = 0;
  virtual void Delete() = 0;
  virtual void SetString(int field, const std::string& value) = 0;
  virtual void SetBoolean(int field, bool value) = 0;
  virtual void SetDate(int field, const XbaseDate& date) = 0;
  virtual void SetInteger(int field, int64_t value) = 0;

  // Change notifications for the grid; while disabled (nesting counts)
  // none are sent, and the last EnableNotifications sends xcReopened when
  // anything happened.
  virtual void SetChangeHandler(std::function<void(XbaseChange)> handler) = 0;
  virtual void DisableNotifications() = 0;
  virtual void EnableNotifications() = 0;

  // The same values by field name; EBadArgument when there is no such field.
  std::string AsString(const std::string& field) const { return AsString(Named(field)); }
  bool AsBoolean(const std::string& field) const { return AsBoolean(Named(field)); }
  void SetString(const std::string& field, const std::string& value) {
    SetString(Named(field), value);
  }
  // A text cut to the field's width without splitting a UTF-8 character.
  void SetText(const std::string& field, const std::string& value);
  void SetBoolean(const std::string& field, bool value) { SetBoolean(Named(field), value); }
  void SetDate(const std::string& field, const XbaseDate& date) { SetDate(Named(field), date); }
  void SetInteger(const std::string& field, int64_t value) { SetInteger(Named(field), value); }

 private:
  int Named(const std::string& field) const;
};

}  // namespace tv
