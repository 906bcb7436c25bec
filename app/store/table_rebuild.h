// Rebuilding one table: packing it (removing rows marked for deletion) and
// building its tags afresh. The "Rebuild Indexes" dialog runs it for each
// table of the fax store, `telvane-fax table rebuild` for one file. Plain
// C++, so that the command-line tool needs no Qt.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/store/table_schemas.h"
#include "platform/xbase/xbase_table.h"

namespace tv {

struct TRebuildPlan {
  // How the status lines name the table: "Removing FAX file records marked
  // for deletion", "Rebuilding FAX file indexes".
  std::string name;
  // The tags built afresh, in creation order.
  std::vector<XbaseTagInfo> tags;
  // The order selected afterwards, by tag name; empty: the order number
  // the table had before.
  std::string order;
};

// The plan for a table of the fax store.
TRebuildPlan RebuildPlanOf(const TTableSchema& schema);

// What the rebuild shows while it runs: a status line at the start of each
// step, and the gauge (0..100) that follows the table engine's progress.
struct TRebuildDisplay {
  std::function<void(const std::string& status)> status;
  std::function<void(int percent)> gauge;
};

// Rebuilds a table that is open exclusively: deletes its index file, packs
// the table, creates the plan's tags and selects the order. A step that
// fails is reported and the next ones still run, so that a table whose
// pack failed still gets its tags. Returns the faults, one line each; empty
// when all went well.
std::vector<std::string> RebuildTable(XbaseTable& table, const TRebuildPlan& plan,
                                      const TRebuildDisplay& display);

}  // namespace tv
