// The initial values of the records the driver hands to the host. Each record
// handed out lies in a block with its parts (driver/recordblock.h), released
// whole by its kind's release export.
#include "driver/dbapi.h"

LogonInfo::LogonInfo()
    : structSize(sizeof(LogonInfo)),
      logonProperties(nullptr),
      auxData(nullptr),
      auxInt(0),
      ownsAuxData(1),
      alignment(0),
      auxValue(nullptr)
{
}

TableInfo::TableInfo()
    : structSize(sizeof(TableInfo)),
      name(nullptr),
      auxText1(nullptr),
      secondName(nullptr),
      auxCount(0),
      auxList1(nullptr),
      auxInt1(1),
      auxText2(nullptr),
      auxShort1(0),
      auxShort2(0),
      auxText3(nullptr),
      auxShort3(0),
      alignment1(0),
      auxText4(nullptr),
      auxData(nullptr),
      auxInt2(0),
      ownsAuxData(1),
      alignment2(0),
      auxList2(nullptr),
      auxShort4(0),
      auxShort5(0),
      unused(0),
      properties(nullptr)
{
}
