#include "app/store/fax_tables.h"

#include "app/store/store_folders.h"
#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "send/config/app_folder.h"

namespace tv {

namespace fs = std::filesystem;

namespace {

std::string BaseName(const TTableSchema& schema) {
  std::string name = schema.fileName;
  return name.substr(0, name.size() - 4);
}

// Steps shared by all three tables; `after` runs the table's own last step.
template <typename After>
bool OpenStoreTable(XbaseTable& table, const TTableSchema& schema, bool exclusive, After after) {
  const fs::path folder = AppFolder();
  if (!FileExistsNoCase(folder, schema.fileName)) {
    if (!CreateStoreTable(schema)) return false;
  }
  try {
    if (table.IsOpen()) table.Close();
    table.Open(folder, schema.fileName, exclusive);
  } catch (const ETvException&) {
    return false;
  }
  try {
    // An index file the engine could not read was set aside: it is missing
    // now, and its tags are built afresh from the rows.
    if (!FileExistsNoCase(folder, BaseName(schema) + ".CDX")) {
      CreateStoreTags(table, schema);
      // Building a tag selects it; the list is shown in its first order (the
      // one its sort menu has ticked), not in the last tag built.
      table.SetOrderByNumber(1);
    }
    after();
  } catch (const ETvException&) {
    // The table is open; a later step's error leaves it as it is.
  }
  return true;
}

}  // namespace

fs::path IndexFileOf(const TTableSchema& schema) {
  return FindFileNoCase(AppFolder(), BaseName(schema) + ".CDX");
}

bool CreateStoreTable(const TTableSchema& schema) {
  const fs::path folder = AppFolder();
  std::error_code ec;
  const fs::path index = IndexFileOf(schema);
  if (fs::exists(index, ec) && !FileExistsNoCase(folder, schema.fileName)) fs::remove(index, ec);
  const fs::path path = folder / schema.fileName;
  if (CreateTableFile(path, kTableAlias, kXbaseTableTypeFoxPro, schema.fields) != ecOK) {
    return false;
  }
  return fs::exists(path, ec);
}

bool CreateOutgoingTable() { return CreateStoreTable(OutgoingSchema()); }
bool CreateReceivedTable() { return CreateStoreTable(ReceivedSchema()); }
bool CreatePhoneBookTable() { return CreateStoreTable(PhoneBookSchema()); }

void CreateStoreTags(XbaseTable& table, const TTableSchema& schema) {
  table.CreateIndexTags(TagsOf(schema));
}

bool OpenOutgoingTable(XbaseTable& table) {
  return OpenStoreTable(table, OutgoingSchema(), true, [&] {
    table.First();
    table.SetFilterExpression(ArchiveFilter());
  });
}

bool OpenReceivedTable(XbaseTable& table) {
  return OpenStoreTable(table, ReceivedSchema(), true,
                        [&] { table.SetFilterExpression(kNotDeletedFilter); });
}

bool OpenPhoneBookTable(XbaseTable& table, bool exclusive) {
  return OpenStoreTable(table, PhoneBookSchema(), exclusive, [&] {
    table.SetOrderByName("NAME");
    table.SetFilterExpression(kNotDeletedFilter);
  });
}

}  // namespace tv
