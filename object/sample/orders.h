// The sample's data sets, as kit tables.
#pragma once

#include "object/odokit/odokit.h"

namespace odosample {

extern const odokit::Table kOrdersTable;
extern const odokit::Table kLegacyOrdersTable;
extern const odokit::Table kBigOrdersTable;
extern const odokit::Table kBigLegacyOrdersTable;

}  // namespace odosample
