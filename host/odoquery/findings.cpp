/*
 * Lays out one Finding for output, FindingLine as a report line with fixed columns and FindingJson
 * as a single line of JSON. Both strip line breaks from the end of the text, so the result ends in
 * exactly one.
 */
#include "host/odoquery/findings.h"

#include <cwchar>

#include "host/odoquery/formats.h"

namespace odoquery {
namespace {

const size_t kLevelWidth = 10;
const size_t kTopicWidth = 11;

const wchar_t* LevelWord(Finding::Level level)
{
    return level == Finding::Ok ? L"ok" : level == Finding::Note ? L"note" : L"PROBLEM";
}

}  // namespace

std::wstring FindingLine(const Finding& finding, bool withTopic)
{
    std::wstring line = L"  ";
    const wchar_t* level = LevelWord(finding.level);
    line += level;
    // The longest level word has seven letters, so three spaces follow it. A word longer than
    // kLevelWidth would make this unsigned subtraction wrap.
    line.append(kLevelWidth - std::wcslen(level), L' ');
    if (withTopic) {
        line += finding.topic;
        // A topic that fills its column still gets one space before the text.
        line.append(finding.topic.size() < kTopicWidth ? kTopicWidth - finding.topic.size() : 1, L' ');
    }
    const std::wstring indent(line.size(), L' ');
    std::wstring body = finding.text;
    while (!body.empty() && body.back() == L'\n') body.pop_back();
    for (size_t at = body.find(L'\n'); at != std::wstring::npos; at = body.find(L'\n', at + 1))
        body.replace(at, 1, L"\n" + indent);
    return line + body + L"\n";
}

std::wstring FindingJson(const Finding& finding)
{
    const wchar_t* level = finding.level == Finding::Ok ? L"ok" : finding.level == Finding::Note ? L"note" : L"problem";
    std::wstring body = finding.text;
    while (!body.empty() && body.back() == L'\n') body.pop_back();
    return L"{\"level\": \"" + std::wstring(level) + L"\", \"topic\": " + JsonString(finding.topic) +
           L", \"text\": " + JsonString(body) + L"}\n";
}

}  // namespace odoquery
