// The host's error chain as the tests hold it: released at the end of the test.
#pragma once

#include <string>

#include "common/errorinfo.h"

struct ErrorChain {
    ErrorInfo* head = nullptr;

    ErrorChain() = default;
    ~ErrorChain() { ReleaseErrorChain(head); }
    ErrorChain(const ErrorChain&) = delete;
    ErrorChain& operator=(const ErrorChain&) = delete;

    ErrorInfo** out() { return &head; }
    int length() const
    {
        int n = 0;
        for (const ErrorInfo* e = head; e; e = e->next) ++n;
        return n;
    }
    // The message of the newest record; "<null>" for a null message, "<none>" without a record.
    std::wstring message() const
    {
        if (!head) return L"<none>";
        return head->message ? head->message : L"<null>";
    }
};
