// The command line: what each form gives, and what is refused.
#include <gtest/gtest.h>

#include "host/odoquery/options.h"

namespace {

using odoquery::Format;
using odoquery::Options;
using odoquery::ParseOptions;

// One long command line covers most options at once, then shorter ones cover the forms that need
// no ProgID or take a class ID in braces. The same Options object goes through each parse, so the
// later checks also require that ParseOptions leaves nothing behind from the parse before.
TEST(Options, Accepted)
{
    Options o;
    std::wstring problem;
    // Values come in both forms, after a blank and after an equals sign, and the ProgID stands
    // between options.
    ASSERT_TRUE(ParseOptions({L"--format", L"csv", L"--limit=5", L"--lang", L"de-DE", L"Acme.Numbers", L"--trace",
                              L"--attach", L"--driver", L"C:\\x\\ovdb_odo.dll"},
                             o, problem))
        << problem;
    EXPECT_EQ(L"Acme.Numbers", o.progID);
    EXPECT_TRUE(o.format == Format::Csv);
    EXPECT_EQ(5, o.limit);
    EXPECT_EQ(L"de-DE", o.language);
    EXPECT_TRUE(o.trace && o.attach && !o.check && !o.fields && !o.mta);
    EXPECT_EQ(L"C:\\x\\ovdb_odo.dll", o.driver);

    for (const wchar_t* help : {L"--help", L"-h", L"/?"}) {
        ASSERT_TRUE(ParseOptions({help}, o, problem)) << help;
        EXPECT_TRUE(o.help && !o.version);
    }
    // No ProgID is given here, and help must be off again although the loop above turned it on.
    ASSERT_TRUE(ParseOptions({L"--version", L"--driver", L"C:\\x\\ovdb_odo.dll"}, o, problem));
    EXPECT_TRUE(o.version && !o.help);
    ASSERT_TRUE(ParseOptions({L"{5A42A43C-8F30-4C36-AEAA-27D7E1563E73}", L"--check", L"--mta"}, o, problem));
    EXPECT_TRUE(o.check && o.mta);
    // The comma operator parses first and reads the limit afterwards; -1 is the limit when none is
    // given.
    EXPECT_EQ(-1, (ParseOptions({L"X"}, o, problem), o.limit));
}

// Each row pairs a refused command line with the exact message, so a change of wording in
// ParseOptions has to be made here too. The twenty-digit limit is more than 64 bits hold and must
// be refused, not cut down; "-1" after --limit is taken as its value, not as an unknown option.
TEST(Options, Refused)
{
    struct Row {
        std::vector<std::wstring> arguments;
        const wchar_t* problem;
    } rows[] = {
        {{}, L"no ProgID given"},
        {{L"A", L"B"}, L"more than one ProgID: A and B"},
        {{L"--format", L"xml", L"A"}, L"unknown format 'xml' (table, csv or json)"},
        {{L"A", L"--format"}, L"--format needs a value"},
        {{L"--limit", L"-1", L"A"}, L"--limit needs a whole number of rows, not '-1'"},
        {{L"--limit", L"99999999999999999999", L"A"},
         L"--limit needs a whole number of rows, not '99999999999999999999'"},
        {{L"--fields=yes", L"A"}, L"--fields takes no value"},
        {{L"--mta=1", L"A"}, L"--mta takes no value"},
        {{L"--colour", L"A"}, L"unknown option --colour"},
        {{L"-x", L"A"}, L"unknown option -x"},
        {{L"--check", L"--fields", L"A"}, L"--check and --fields do not go together"},
        {{L"--check", L"--format", L"csv", L"A"}, L"--check writes a report or JSON lines (--format json), not csv"},
        {{L"--version=1"}, L"--version takes no value"},
    };
    for (const Row& row : rows) {
        // Fresh objects for each row, so a message left by one row cannot satisfy the next.
        Options o;
        std::wstring problem;
        EXPECT_FALSE(ParseOptions(row.arguments, o, problem)) << row.problem;
        EXPECT_EQ(std::wstring(row.problem), problem);
    }
}

}  // namespace
