/*
 * Maps field names to field numbers for TStoreTable's by-name accessors, raising EBadArgument with
 * the table's file name when a name is unknown. It also cuts text to the schema's field width.
 */
#include "app/store/store_table.h"

#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"
#include "platform/core/find_file.h"
#include "platform/text/text_encoding.h"

namespace tv {

int TStoreTable::Named(const std::string& field) const {
  const int index = FieldIndex(field);
  if (index < 0) throw EBadArgument(ecBadArgument, std::string(Schema().fileName) + ": there is no field named " + field);
  return index;
}

void TStoreTable::SetText(const std::string& field, const std::string& value) {
  const int index = Named(field);
  // The width comes from the schema, matched by name in any letter case. A field the table knows
  // but the schema does not list is passed on uncut.
  for (const XbaseField& f : Schema().fields) {
    if (UpperCaseName(f.name) == UpperCaseName(field)) {
      SetString(index, CutUtf8(value, static_cast<size_t>(f.width)));
      return;
    }
  }
  SetString(index, value);
}

}  // namespace tv
