/*
 * Defines the three store schemas as function-local statics, built on first use and returned by
 * reference, so every caller shares one instance. SchemaOfFile matches a file name to one of them,
 * and TagsOf converts a schema's tag specs into the table engine's tag info.
 */
#include "app/store/table_schemas.h"

#include <cctype>

namespace tv {

const TTableSchema& OutgoingSchema() {
  // Tag order here fixes the order numbers: DATESENT is order 1, with a descending date+time key;
  // ARCHIVED is order 5. A null rebuildOrder makes a rebuild keep the table's previous order.
  static const TTableSchema schema{
      "ZTOUT.DBF",
      {{"SUBJECT", 'C', 50, 0},
       {"DATESENT", 'D', 8, 0},
       {"TIMESENT", 'C', 5, 0},
       {"RECIPIENT", 'C', 35, 0},
       {"PHONE", 'C', 25, 0},
       {"LASTRESULT", 'C', 100, 0},
       {"FAXDOC", 'C', 12, 0},
       {"FAXCOVER", 'C', 12, 0},
       {"NOTES", 'C', 50, 0},
       {"CODES", 'C', 25, 0},
       {"ARCHIVED", 'L', 1, 0}},
      {{"DATESENT", "DTOS(DATESENT)+TIMESENT", true, kNotDeletedFilter},
       {"SUBJECT", "UPPER(SUBJECT)", false, kNotDeletedFilter},
       {"RECIPIENT", "UPPER(RECIPIENT)", false, kNotDeletedFilter},
       {"CODES", "UPPER(CODES)", false, kNotDeletedFilter},
       {"ARCHIVED", "ARCHIVED", false, kNotDeletedFilter}},
      {{"DATESENT", "Date Sent", 8},
       {"TIMESENT", "Time Sent", 5},
       {"PHONE", "Fax#", 15},
       {"RECIPIENT", "Recipient", 20},
       {"SUBJECT", "Subject", 20},
       {"LASTRESULT", "Last Attempt", 20},
       {"NOTES", "Notes", 25},
       {"CODES", "Codes", 15}},
      "FAX",
      nullptr};
  return schema;
}

const TTableSchema& ReceivedSchema() {
  // DATETIME and FROM are both descending; the grid shows no FAXFILE column, although rows store
  // the file name there.
  static const TTableSchema schema{
      "ZTREC.DBF",
      {{"DATEREC", 'D', 8, 0},
       {"TIMEREC", 'C', 5, 0},
       {"FROM", 'C', 20, 0},
       {"PAGES", 'N', 2, 0},
       {"FAXFILE", 'C', 12, 0},
       {"NOTES", 'C', 60, 0},
       {"ARCHIVED", 'L', 1, 0}},
      {{"DATETIME", "DTOS(DATEREC)+TIMEREC", true, kNotDeletedFilter},
       {"FROM", "UPPER(FROM)", true, kNotDeletedFilter},
       {"ARCHIVED", "ARCHIVED", false, kNotDeletedFilter}},
      {{"DATEREC", "Date Rec'd", 8},
       {"TIMEREC", "Time Rec'd", 5},
       {"FROM", "From", 20},
       {"PAGES", "Pages", 2},
       {"NOTES", "Notes", 60}},
      "RECEIVE",
      nullptr};
  return schema;
}

const TTableSchema& PhoneBookSchema() {
  // rebuildOrder "NAME" makes a rebuild select the phone book's only tag afterwards.
  static const TTableSchema schema{"ZTPB.DBF",
                                   {{"NAME", 'C', 35, 0}, {"PHONE", 'C', 25, 0}},
                                   {{"NAME", "NAME", false, kNotDeletedFilter}},
                                   {{"NAME", "Name", 31}, {"PHONE", "Fax #", 25}},
                                   "PHONE",
                                   "NAME"};
  return schema;
}

const TTableSchema* SchemaOfFile(const std::string& fileName) {
  // Only `a` is upper-cased, so the schema names must already be upper case. Both strings must end
  // together: "ztout.dbf" matches, "ZTOUT.DBF.BAK" does not.
  auto same = [](const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
      if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    }
    return i == a.size() && b[i] == '\0';
  };
  for (const TTableSchema* schema : {&OutgoingSchema(), &ReceivedSchema(), &PhoneBookSchema()}) {
    if (same(fileName, schema->fileName)) return schema;
  }
  return nullptr;
}

std::vector<XbaseTagInfo> TagsOf(const TTableSchema& schema) {
  std::vector<XbaseTagInfo> tags;
  for (const TTagSpec& tag : schema.tags) {
    // XbaseTagInfo takes the FOR condition before the descending flag, the reverse of TTagSpec's
    // field order.
    tags.push_back({tag.name, tag.keyExpression, tag.forCondition, tag.descending, false});
  }
  return tags;
}

}  // namespace tv
