// A VARIANT's value as text that does not depend on the user's locale, so that
// output can be compared from machine to machine; shared by the driver's trace
// and odoquery. Everything writes into a TextBuffer and allocates nothing of the
// caller's: the driver's trace uses it inside its exports.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "common/textbuffer.h"

enum class CellKind {
    Null,     // VT_NULL
    Empty,    // VT_EMPTY
    Number,   // integers, reals, currency, decimals: text is a JSON number
    Boolean,  // "true" or "false"
    Text,     // strings, dates (ISO 8601), byte arrays (lower-case hex)
    Other,    // anything else, described in words: "(object)", "(error 0x80020004)"
};

// Integers in decimal; reals with the fewest digits that read back to the same
// value, with a point; currency with up to four decimals; dates
// 2024-03-01T09:30:00; byte arrays as hex; strings as they are; references read
// through. Answers the kind of the text.
CellKind AddValueText(TextBuffer& text, const VARIANT& value);

// "VT_I4 10001", "VT_BSTR "Alder & Finch"", "NULL", "EMPTY": the type and the
// text, quoted where it is text. Without `withValue`, the type alone ("VT_I4"):
// values are people's data.
void AddValueDescription(TextBuffer& text, const VARIANT& value, bool withValue);

// `"text"`, with line breaks, tabs and other control characters written as \n,
// \r, \t and \x1f, so that a text never breaks the line it stands in.
void AddQuoted(TextBuffer& text, const wchar_t* characters, size_t length);
void AddQuoted(TextBuffer& text, const wchar_t* characters);  // null: null

// An error object's source and description: `source "X", description "Y"`;
// nothing when it has neither.
void AddErrorObjectText(TextBuffer& text, IErrorInfo* info);

// The texts of the thread's error object, read and put back, so that whoever
// reads it next finds it as it was: the texts as AddErrorObjectText writes them,
// or "an error object without source or description". False, with nothing
// written, when the thread holds none.
bool AddThreadErrorObject(TextBuffer& text);
