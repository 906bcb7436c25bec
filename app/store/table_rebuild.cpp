/*
 * Turns a schema into a rebuild plan and runs that plan on an open table. The steps are: delete
 * the index file, pack the rows, create the tags, then select an order. Each step catches
 * ETvException on its own and adds it to the faults, so the later steps still run.
 */
#include "app/store/table_rebuild.h"

#include "platform/core/exceptions.h"

namespace tv {

TRebuildPlan RebuildPlanOf(const TTableSchema& schema) {
  // A null rebuildOrder becomes the empty string, which RebuildTable reads as keeping the previous
  // order number.
  return {schema.rebuildName, TagsOf(schema), schema.rebuildOrder ? schema.rebuildOrder : ""};
}

std::vector<std::string> RebuildTable(XbaseTable& table, const TRebuildPlan& plan,
                                      const TRebuildDisplay& display) {
  std::vector<std::string> faults;
  auto status = [&](const std::string& text) {
    if (display.status) display.status(text);
  };
  auto gauge = [&](int percent) {
    if (display.gauge) display.gauge(percent);
  };
  // The engine's progress reaches the gauge during the pack and the tag creation; the handler is
  // cleared at the end so the table stops calling into display.
  table.SetProgressHandler(gauge);
  // The order number is saved before the index file goes, because afterwards the table has no tags
  // to name it.
  const int order = table.CurrentOrder();
  // The index file goes first, so that the pack does not rebuild the old
  // tags and the new ones are built from the packed rows.
  try {
    table.DeleteIndexFile();
  } catch (const ETvException& e) {
    faults.push_back(e.what());
  }

  status("Removing " + plan.name + " file records marked for deletion");
  gauge(0);
  try {
    table.PackTable();
  } catch (const ETvException& e) {
    faults.push_back(e.what());
  }
  gauge(0);

  status("Rebuilding " + plan.name + " file indexes");
  try {
    table.CreateIndexTags(plan.tags);
    if (plan.order.empty()) {
      // An old order number above the new tag count falls back to physical order: order 4 with 3
      // tags gives 0.
      table.SetOrderByNumber(order <= table.TagCount() ? order : 0);
    } else {
      table.SetOrderByName(plan.order);
    }
  } catch (const ETvException& e) {
    faults.push_back(e.what());
  }
  table.SetProgressHandler({});
  return faults;
}

}  // namespace tv
