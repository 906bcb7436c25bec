// The three tables of the fax store: the outgoing fax queue ZTOUT.DBF, the
// received fax list ZTREC.DBF and the phone book ZTPB.DBF. This file fixes
// their fields, widths and tags and the columns the grids show. Plain C++:
// the command-line tools read it too.
#pragma once

#include <string>
#include <vector>

#include "platform/xbase/xbase_table.h"

namespace tv {

struct TTagSpec {
  const char* name;
  const char* keyExpression;
  bool descending;
  const char* forCondition;
};

// A grid column: the field, its label and its display width in characters.
struct TGridColumn {
  const char* field;
  const char* label;
  int width;
};

struct TTableSchema {
  const char* fileName;  // "ZTOUT.DBF"
  std::vector<XbaseField> fields;
  std::vector<TTagSpec> tags;  // in creation order: tag n is order number n
  std::vector<TGridColumn> columns;  // shown, in the default order left to right
  // How the rebuild's status lines name the table ("FAX", "RECEIVE", "PHONE").
  const char* rebuildName;
  // The order a rebuild selects afterwards; null: the order the table had.
  const char* rebuildOrder;
};

// Alias the tables are created with.
inline constexpr const char* kTableAlias = "XXXXXXXXXX";
// The filter that hides deleted rows (the phone book's filter).
inline constexpr const char* kNotDeletedFilter = ".not. deleted()";

const TTableSchema& OutgoingSchema();
const TTableSchema& ReceivedSchema();
const TTableSchema& PhoneBookSchema();

// The store table a file name stands for (letter case does not matter:
// "ztout.dbf" is the outgoing table), or null for any other file.
const TTableSchema* SchemaOfFile(const std::string& fileName);

// The schema's tags as the table engine takes them, in creation order.
std::vector<XbaseTagInfo> TagsOf(const TTableSchema& schema);

}  // namespace tv
