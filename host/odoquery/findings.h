// What odoquery finds out about a data object, in one form for the check and for
// the explanation of a failed logon: a level, a topic and plain words, written as
// a report's line or as a line of JSON.
#pragma once

#include <string>

namespace odoquery {

struct Finding {
    enum Level { Ok, Note, Problem } level;
    std::wstring topic;
    std::wstring text;  // a text of several lines is indented under its first
};

// "  PROBLEM   names      column 0 has an empty name: ..."; without the topic
// column when `withTopic` is false. Ends with a line break.
std::wstring FindingLine(const Finding& finding, bool withTopic);
// {"level": "problem", "topic": "names", "text": "column 0 has an empty name: ..."}
std::wstring FindingJson(const Finding& finding);

}  // namespace odoquery
