/*
 * Sets up, fills and frees field records whose texts are separate allocations. A record starts
 * with null texts, copyFrom duplicates the source's texts into it, and the destructor frees them.
 * Call copyFrom once, on a new record: a second call would overwrite the text pointers and leak
 * them.
 */
#include "values/fieldinfo.h"

#include "common/dbdllcommon.h"

FieldInfo::FieldInfo()
    : structSize(sizeof(FieldInfo)),
      auxInt1(0),
      auxInt2(1),
      name(nullptr),
      auxText1(nullptr),
      auxInt3(0),
      auxText2(nullptr),
      valueType(unknownValue),
      valueSize(0),
      stringAttr(0),
      auxInt4(0),
      auxText3(nullptr),
      auxInt5(0)
{
}

bool FieldInfo::copyFrom(const FieldInfo& source)
{
    // structSize is not taken over: a copy of a 44-byte record still says 52.
    auxInt1 = source.auxInt1;
    auxInt2 = source.auxInt2;
    name = DuplicateString(source.name);
    auxText1 = DuplicateString(source.auxText1);
    auxInt3 = source.auxInt3;
    auxText2 = DuplicateString(source.auxText2);
    valueType = source.valueType;
    valueSize = source.valueSize;
    stringAttr = source.stringAttr;
    auxInt4 = source.auxInt4;
    const wchar_t* text3 = source.structSize >= 48 ? source.auxText3 : nullptr;
    auxText3 = DuplicateString(text3);
    if (source.structSize >= 52) auxInt5 = source.auxInt5;
    return (!source.name || name) && (!source.auxText1 || auxText1) && (!source.auxText2 || auxText2) &&
           (!text3 || auxText3);
}

FieldInfo::~FieldInfo()
{
    delete[] name;
    delete[] auxText1;
    delete[] auxText2;
    delete[] auxText3;
}
