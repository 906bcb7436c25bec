#include "app/store/store_table.h"

#include "platform/core/error_codes.h"
#include "platform/core/exceptions.h"

namespace tv {

int TStoreTable::Named(const std::string& field) const {
  const int index = FieldIndex(field);
  if (index < 0) throw EBadArgument(ecBadArgument, std::string(Schema().fileName) + ": there is no field named " + field);
  return index;
}

}  // namespace tv
