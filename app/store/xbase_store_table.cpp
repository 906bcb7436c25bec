/*
 * Opens and rebuilds one store table: Open picks the fax or phone book open routine by which
 * schema object the table was given, and Rebuild uses the rebuild plan for that schema.
 */
#include "app/store/xbase_store_table.h"

#include "app/store/fax_tables.h"

namespace tv {

TXbaseStoreTable::TXbaseStoreTable(const TTableSchema& schema, bool exclusive)
    : schema_(schema), exclusive_(exclusive) {}

bool TXbaseStoreTable::Open() {
  // The check compares addresses, not contents. A copy of the outgoing or received schema falls
  // through to the phone book branch.
  if (&schema_ == &OutgoingSchema()) return OpenOutgoingTable(table_);
  if (&schema_ == &ReceivedSchema()) return OpenReceivedTable(table_);
  return OpenPhoneBookTable(table_, exclusive_);
}

std::vector<std::string> TXbaseStoreTable::Rebuild(const TRebuildDisplay& display) {
  return RebuildTable(table_, RebuildPlanOf(schema_), display);
}

}  // namespace tv
