// The error record handed to the host with a failure, chained newest first.
#pragma once

#include <cstddef>
#include <cstdint>

struct ErrorInfo {
    ErrorInfo* next;
    int32_t code;
    wchar_t* message;  // owned, made by DuplicateString; null when it could not be copied
    int32_t reserved;

    // `text` may be null; the record keeps its own copy.
    ErrorInfo(int32_t code, const wchar_t* text);
    // Releases the rest of the chain and the message, without recursion, so that
    // no chain length can exhaust the stack.
    ~ErrorInfo();

    ErrorInfo(const ErrorInfo&) = delete;
    ErrorInfo& operator=(const ErrorInfo&) = delete;
};

static_assert(sizeof(void*) == 4, "the host interface has 32-bit pointers");
static_assert(sizeof(ErrorInfo) == 16, "ErrorInfo is 16 bytes");
static_assert(offsetof(ErrorInfo, next) == 0, "ErrorInfo::next");
static_assert(offsetof(ErrorInfo, code) == 4, "ErrorInfo::code");
static_assert(offsetof(ErrorInfo, message) == 8, "ErrorInfo::message");
static_assert(offsetof(ErrorInfo, reserved) == 12, "ErrorInfo::reserved");

// Releases a whole chain and its first record; null is allowed.
void ReleaseErrorChain(ErrorInfo* head);
