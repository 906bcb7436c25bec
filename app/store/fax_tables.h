// The three tables of the fax store (table_schemas.h), each with its
// compound index file (.CDX) in the data folder: how each is created when
// missing and opened.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/store/table_schemas.h"
#include "platform/xbase/xbase_table.h"

namespace tv {

// Creates the table file in the data folder (table type 2, alias
// "XXXXXXXXXX", the fields in file order); true when the file exists
// afterwards. A leftover index file of the same base name is removed first,
// since its keys would point at rows of another file.
bool CreateStoreTable(const TTableSchema& schema);
bool CreateOutgoingTable();
bool CreateReceivedTable();
bool CreatePhoneBookTable();

// Creates the schema's tags in their order (this creates the index file),
// reading the rows once.
void CreateStoreTags(XbaseTable& table, const TTableSchema& schema);

// Opens a store table: creates it when missing, opens it (exclusively or
// shared), builds every tag when the whole index file is missing (also when
// the engine set an unreadable one aside; the first tag's order is then
// selected) and applies the table's filter:
// outgoing: first row and the archive filter; received: ".not. deleted()";
// phone book: the NAME order and ".not. deleted()". False when the table
// cannot be created, closed or opened; once it is open, an error of a later
// step is swallowed (the remaining steps are skipped) and the result is true.
bool OpenOutgoingTable(XbaseTable& table);
bool OpenReceivedTable(XbaseTable& table);
bool OpenPhoneBookTable(XbaseTable& table, bool exclusive);

// The index file path of a table: data folder + base name + ".CDX".
std::filesystem::path IndexFileOf(const TTableSchema& schema);

}  // namespace tv
