#include "common/errorinfo.h"

#include "common/dbdllcommon.h"

ErrorInfo::ErrorInfo(int32_t code_, const wchar_t* text)
    : next(nullptr), code(code_), message(DuplicateString(text)), reserved(0)
{
}

ErrorInfo::~ErrorInfo()
{
    ErrorInfo* rest = next;
    next = nullptr;
    while (rest) {
        ErrorInfo* after = rest->next;
        rest->next = nullptr;  // so that its own destructor has no chain to walk
        delete rest;
        rest = after;
    }
    delete[] message;
}

void ReleaseErrorChain(ErrorInfo* head)
{
    delete head;
}
