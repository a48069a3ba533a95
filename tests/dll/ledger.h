// The data the end-to-end tests walk: eight columns, of which one has no value
// type, with names that repeat in other letter cases, and three records.
#pragma once

#include <string>

#include "tests/testobject/testobject.h"

namespace ledger {

constexpr int kColumns = 8;
constexpr int kRecords = 3;

void Fill(testobject::TestDataObject& object);

// The field list of the columns, as DumpFields writes it.
extern const char kFields[];
// One column's value of a record, as VariantText writes it, and every column
// of a record joined by " | ".
std::string Value(int record, int column);
std::string Record(int record);

}  // namespace ledger
