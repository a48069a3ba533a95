#include "dataobject/columnschema.h"

#include "common/valuetypes.h"

namespace {

struct TypeMapping {
    VARTYPE type;
    int32_t valueType;
    int32_t size;
};

// A single-precision column is described as the host's 8-byte number; text
// columns as the host's largest string.
const TypeMapping kTypeTable[] = {
    {VT_I2, int16sValue, 2},
    {VT_I4, int32sValue, 4},
    {VT_R4, numberValue, 8},
    {VT_R8, numberValue, 8},
    {VT_CY, currencyValue, 8},
    {VT_DATE, dateTimeValue, 12},
    {VT_BSTR, stringValue, 0x1FFFE},
    {VT_BOOL, booleanValue, 2},
    {VT_UI1, int8uValue, 1},
    {VT_ARRAY | VT_UI1, blobValue, -1},
};

}  // namespace

bool MapVariantType(VARTYPE type, int32_t& valueType, int32_t& size)
{
    for (const TypeMapping& mapping : kTypeTable) {
        if (mapping.type == type) {
            valueType = mapping.valueType;
            size = mapping.size;
            return true;
        }
    }
    valueType = unknownValue;
    size = 0;
    return false;
}
