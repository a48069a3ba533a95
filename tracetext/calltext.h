// The forms of the trace's lines, for the driver's trace and odoquery alike:
//
//   DbReadRecord(rowset@00a4e8f0, 2) -> 11 DbErrFailed [0.021 ms]
//       IRowSource2::MoveNext() -> 0x80004005 E_FAIL; error object: source "X", description "Y" [0.004 ms]
//     error 11: Error Code: 0x80004005
//               Source: X
//
// an export with its arguments, status, what it handed out and its time; under it
// each call made on the data object meanwhile, with its HRESULT, what came back
// and its time; then each record the export put into the host's error chain, one
// line of its message a line. In the driver's trace file each line starts with
// its local time, process and thread: "2025-01-31 14:03:07.123 p1234 t5678 ".
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "common/textbuffer.h"

// What stands before an object call's line, and before the further lines of an
// error record's message.
inline constexpr wchar_t kObjectCallIndent[] = L"    ";
inline constexpr wchar_t kErrorMessageIndent[] = L"           ";

// "DbReadRecord("; then the arguments.
void AddExportHead(TextBuffer& text, const wchar_t* name);
// ") -> 0 DbSuccess"; then, each after ", ", what the export handed out.
void AddExportEnd(TextBuffer& text, int32_t status);
// "IRowSource2::GetColumnName(", or "CLSIDFromProgID(" for a function of COM's
// (a null `face`); then the arguments.
void AddCallHead(TextBuffer& text, const wchar_t* face, const wchar_t* method);
// ") -> S_OK"; then, after ", ", what came back through the out-parameters.
void AddCallEnd(TextBuffer& text, HRESULT result);
// "; error object: " before the error object's texts.
void AddErrorObjectNote(TextBuffer& text);
// " [0.004 ms]", last on a line of an export or a call.
void AddDuration(TextBuffer& text, double ms);
// "  error 11: " before the first line of a record's message.
void AddErrorRecordHead(TextBuffer& text, int32_t code);

// "2025-01-31 14:03:07.123 p1234 t5678 "
void AddLinePrefix(TextBuffer& text, const SYSTEMTIME& time, DWORD process, DWORD thread);
// The length of that prefix at the start of `line`; 0 when the line has none.
size_t LinePrefixLength(const wchar_t* line, size_t length);
