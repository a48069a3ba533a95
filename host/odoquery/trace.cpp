#include "host/odoquery/trace.h"

#include <cwchar>

#include "host/odoquery/names.h"

namespace odoquery {

std::wstring Tracer::Milliseconds(double ms)
{
    wchar_t text[32];
    std::swprintf(text, 32, L"%.3f ms", ms);
    return text;
}

std::wstring ObjectCallText(const ObjectCall& call)
{
    std::wstring text = std::wstring(call.face) + L"::" + call.method + L"(" + call.arguments + L") -> " +
                        HResultText(call.result);
    if (!call.results.empty()) text += L", " + call.results;
    if (!call.errorObject.empty()) text += L"; error object: " + call.errorObject;
    return text;
}

void Tracer::begin()
{
    m_inStep = true;
    m_pending.clear();
}

void Tracer::end(const std::wstring& line, const std::wstring& result, double ms, const host::ErrorInfo* newErrors,
                 const host::ErrorInfo* olderErrors)
{
    std::wstring text = line + L" -> " + result + L" [" + Milliseconds(ms) + L"]\n";
    for (const std::wstring& call : m_pending) text += L"    " + call + L"\n";
    for (const host::ErrorInfo* e = newErrors; e && e != olderErrors; e = e->next) {
        std::wstring message = e->message ? e->message : L"(no message)";
        for (size_t at = message.find(L'\n'); at != std::wstring::npos; at = message.find(L'\n', at + 1))
            message.replace(at, 1, L"\n           ");
        text += L"  error " + std::to_wstring(e->code) + L": " + message + L"\n";
    }
    m_pending.clear();
    m_inStep = false;
    m_sink.write(text);
}

void Tracer::note(const std::wstring& text)
{
    m_sink.write(text + L"\n");
}

void Tracer::objectCall(const ObjectCall& call)
{
    const std::wstring text = ObjectCallText(call) + L" [" + Milliseconds(call.ms) + L"]";
    if (m_inStep)
        m_pending.push_back(text);
    else
        m_sink.write(L"    " + text + L"\n");
}

}  // namespace odoquery
