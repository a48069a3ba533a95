// Runs odoquery.exe (beside the test) as a user would, with its output
// redirected, and gives back what it wrote and its exit status.
#pragma once

#include <string>
#include <vector>

namespace querytest {

struct Run {
    int exit = -1;
    std::string out;  // the bytes of stdout, UTF-8
    std::string err;
};

// `outFile` names an existing file that takes stdout in place of one the run reads.
Run Odoquery(const std::vector<std::wstring>& arguments, const wchar_t* outFile = nullptr);

// The bytes of a file, or nothing when it cannot be read; others may write it meanwhile.
std::string FileBytes(const std::wstring& path);

// Lines without the carriage returns a console may add; the last line keeps no
// newline of its own.
std::string WithoutCarriageReturns(const std::string& text);
// The trace with its times written as "[t]", so that it can be compared.
std::string WithoutTimes(const std::string& text);
// The text with the folder of odoquery.exe (and of the test objects) written as
// "<bin>\", so that it reads the same in every build tree.
std::string WithoutBinFolder(const std::string& text);

// Compares `actual` with tests/odoquery/golden/<name>; with ODOQUERY_UPDATE_GOLDEN
// set, writes it there instead. Empty when they match, else the difference.
std::string CompareGolden(const std::string& name, const std::string& actual);
// The text of tests/odoquery/golden/<name>, without carriage returns; and the
// comparison of a text with what it should be, as CompareGolden makes it.
std::string Golden(const std::string& name);
std::string CompareText(const std::string& name, const std::string& wanted, const std::string& actual);

}  // namespace querytest
