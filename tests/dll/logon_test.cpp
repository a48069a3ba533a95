// The connection properties as the host sees them: the dialog tree and the plain
// form record by record in each language, and where a logon finds the ProgID in
// the trees a host hands back.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/hostside.h"
#include "tests/testobject/testobject.h"

using hostside::DriverErrors;
using hostside::HostMemory;
using hostside::Texts;
using testobject::ClassRegistration;
using testobject::TestDataObject;

namespace {

// The test translation of Spanish holds the caption only; the rest falls back to English.
Texts Spanish()
{
    // The copy leaves the fields not set here at their English values, so the expected record
    // differs from the English one only where this function says so. The tests pass the language
    // on to the exports.
    Texts texts = hostside::kEnglish;
    texts.language = L"es-ES";
    texts.caption = L"Objeto de datos Orvane [test]";
    return texts;
}

// One parameter of Forms. GoogleTest appends the name to the test's name, so it must be unique
// among the values and hold no spaces or punctuation.
struct Language {
    const char* name;
    Texts texts;
};

// The parameter comes in through WithParamInterface because HostTest already supplies the fixture
// base. TestWithParam would bring in a second one.
class Forms : public hostside::HostTest, public ::testing::WithParamInterface<Language> {};

// A round trip in which each step feeds on an earlier result: an empty logon gives the dialog
// tree, a copy of that tree with the ProgID typed in logs on and gives the plain form, and the
// plain form gives a dialog that is already filled in. A change to one form can therefore show up
// in a later step.
TEST_P(Forms, DialogTreeAndPlainFormRecordByRecord)
{
    const Texts& texts = GetParam().texts;
    TestDataObject object;
    // Declared after the object, so it is destroyed before the object it refers to.
    ClassRegistration registration(object.unknown());
    const std::wstring& progID = registration.progID();
    HostMemory memory;

    host::LogonInfo* empty = nullptr;
    // A fatal assertion, because the steps below read through the record this call hands out.
    ASSERT_EQ(0, dll.DbFetchLogonUIInfo(nullptr, memory.logon(memory.collection({})), nullptr, texts.language, &empty,
                                        nullptr));
    EXPECT_EQ(hostside::LogonRecord(hostside::DialogForm(texts, L"")), hostside::DumpLogon(empty));

    // Its own tree holds the ProgID below the tab, where the dialog does not look.
    host::LogonInfo* again = nullptr;
    ASSERT_EQ(0, dll.DbFetchLogonUIInfo(nullptr, empty, nullptr, texts.language, &again, nullptr));
    EXPECT_EQ(hostside::DumpLogon(empty), hostside::DumpLogon(again));

    // The typing is done on a copy in host memory. The original stays as the driver handed it out
    // and goes back to DbFreeLogonInfo at the end.
    host::LogonInfo* filled = memory.logon(memory.copy(empty->logonProperties));
    hostside::DialogProgIdEntry(filled)->value = memory.string(progID.c_str());
    // Sealed only after the ProgID has been written, since changes() below must report what
    // happened to the tree from here on and not the test's own edit.
    memory.seal();
    host::LogonInfo* plain = nullptr;
    host::ServerHandle* server = nullptr;
    DriverErrors errors(dll);
    ASSERT_EQ(0, dll.DbLogonServer(filled, &plain, nullptr, nullptr, texts.language, &server, errors.out()))
        << errors.dump();
    EXPECT_EQ(hostside::LogonRecord(hostside::PlainForm(texts, progID)), hostside::DumpLogon(plain));

    host::LogonInfo* prefilled = nullptr;
    // The plain form keeps the ProgID where the dialog does look, so this dialog comes back with
    // the value filled in, unlike the one made from the dialog's own tree.
    ASSERT_EQ(0, dll.DbFetchLogonUIInfo(nullptr, plain, nullptr, texts.language, &prefilled, nullptr));
    EXPECT_EQ(hostside::LogonRecord(hostside::DialogForm(texts, progID)), hostside::DumpLogon(prefilled));

    // The server handle must go before the reference check at the end, which expects the driver to
    // hold nothing of the object any more.
    EXPECT_EQ(0, dll.DbLogoffServer(server, nullptr));
    // These four records came from the driver. The filled one is missing here because it belongs
    // to the HostMemory.
    for (host::LogonInfo* record : {empty, again, plain, prefilled}) EXPECT_EQ(0, dll.DbFreeLogonInfo(record));
    EXPECT_EQ("", memory.changes());
    EXPECT_EQ(0, object.references());
}

INSTANTIATE_TEST_SUITE_P(EachLanguage, Forms,
                         ::testing::Values(Language{"Default", hostside::kEnglish},
                                           Language{"EnglishUS", [] {
                                                        // Only the language differs from the default row, so
                                                        // asking for en-US must give the same English texts.
                                                        Texts t = hostside::kEnglish;
                                                        t.language = L"en-US";
                                                        return t;
                                                    }()},
                                           Language{"French", hostside::kFrench},
                                           Language{"Japanese", hostside::kJapanese},
                                           Language{"Italian", hostside::kItalian}, Language{"Spanish", Spanish()}),
                         [](const ::testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

// A logon of a name that no class has fails, and its plain form shows which
// ProgID the driver took from the host's tree.
struct Found {
    // One tree and what the driver must take from it. The name becomes part of the test's name.
    const char* name;
    const Texts* texts;
    // Builds the tree when the test runs, in the memory the test passes in, so the static table
    // holds no host records itself.
    std::function<host::LogonInfo*(HostMemory&)> tree;
    // The ProgID expected in the plain form. An empty string means that the search must find none.
    const wchar_t* progID;
};

// A null value makes a property that is present but has no value, which is a different case from
// leaving the property out.
host::DbProperty* Text(HostMemory& m, const wchar_t* name, const wchar_t* value, const wchar_t* displayName = nullptr)
{
    return m.property(name, displayName, nullptr, 11, value ? m.string(value) : m.none(11));
}

// A dialog tab as a host shows it, holding the given properties.
host::DbProperty* Tab(HostMemory& m, std::initializer_list<host::DbProperty*> shown)
{
    // The shown properties sit two levels down, below the second child of the tab. The first child
    // has neither a value nor children.
    return m.property(L"Connection", nullptr, L"prompt", 255, m.none(),
                      m.collection({m.property(L"PropInfo_Tab", nullptr, nullptr, 255, m.none()),
                                    m.property(L"PropInfo_TabProperties", nullptr, nullptr, 255, m.none(),
                                               m.collection(shown))}));
}

// Entries of every kind of value a host may send beside the ProgID.
host::DbProperty* Window(HostMemory& m)
{
    return m.property(L"Window", nullptr, nullptr, 4, m.range(4, m.int32(1), 1, m.int32(5), 0));
}
// Versioned records of an older host, shorter than the driver's own.
host::DbProperty* Older(HostMemory& m)
{
    return m.property(L"Older", nullptr, nullptr, 255,
                      m.list(255, {m.shortFieldInfo(L"Id", 44), m.shortValueInfo(m.string(L"v"), 44),
                                   m.shortFieldInfo(L"Name", 48)}));
}
host::DbProperty* Tags(HostMemory& m)
{
    // The null in the middle is deliberate: the driver has to pass over an empty place in a value
    // list. A null entry in a property collection is another matter and answers 12 in
    // malformed_test.cpp.
    return m.property(L"Tags", nullptr, nullptr, 11, m.list(11, {m.string(L"x"), nullptr, m.string(L"y")}));
}

// Together the rows fix how a logon searches: by name in any letter case, by display name, by the
// label of the language asked for, by the fallback name, and inside tabs but not below other
// entries.
const Found kFound[] = {
    {"TopLevel", &hostside::kEnglish,
     [](HostMemory& m) { return m.logon(m.collection({Text(m, hostside::kProgIdName, L"Ledger.A")})); }, L"Ledger.A"},
    {"NameInOtherCase", &hostside::kEnglish,
     [](HostMemory& m) { return m.logon(m.collection({Text(m, L"data object PROGID", L"Ledger.A")})); }, L"Ledger.A"},
    {"ByDisplayName", &hostside::kEnglish,
     [](HostMemory& m) {
         // The second entry can match by its display name alone, and the first must not be taken
         // merely because it is a text that comes earlier.
         return m.logon(
             m.collection({Text(m, L"Other", L"Other.B"), Text(m, L"Key", L"Ledger.A", hostside::kProgIdName)}));
     },
     L"Ledger.A"},
    {"FallbackName", &hostside::kEnglish,
     [](HostMemory& m) { return m.logon(m.collection({Text(m, L"PreQEServerName", L"Ledger.Q")})); }, L"Ledger.Q"},
    {"EmptyProgIDFallsBack", &hostside::kEnglish,
     [](HostMemory& m) {
         // The first entry has the right name but no value, so it must not end the search: the
         // fallback name supplies Ledger.Q.
         return m.logon(
             m.collection({Text(m, hostside::kProgIdName, nullptr), Text(m, L"PreQEServerName", L"Ledger.Q")}));
     },
     L"Ledger.Q"},
    {"BesideEveryKindOfValue", &hostside::kEnglish,
     [](HostMemory& m) {
         // The ProgID comes last, so a range, a list with a null in it and the shorter records all
         // stand before it.
         return m.logon(
             m.collection({Window(m), Tags(m), Older(m), Text(m, hostside::kProgIdName, L"Ledger.A")}));
     },
     L"Ledger.A"},
    {"InsideTheTab", &hostside::kEnglish,
     [](HostMemory& m) {
         return m.logon(m.collection(
             {m.property(L"PropInfo_DialogCaption", nullptr, nullptr, 11, m.string(L"c")),
              Tab(m, {Window(m), Text(m, hostside::kProgIdName, L"Ledger.T"), Tags(m), Older(m)})}));
     },
     L"Ledger.T"},
    {"TheTabBeforeTheTopLevel", &hostside::kEnglish,
     [](HostMemory& m) {
         // The top-level entry comes first and still loses: Ledger.T from the tab is expected, not
         // Ledger.Top.
         return m.logon(m.collection(
             {Text(m, hostside::kProgIdName, L"Ledger.Top"), Tab(m, {Text(m, hostside::kProgIdName, L"Ledger.T")})}));
     },
     L"Ledger.T"},
    {"TheLaterTabsValue", &hostside::kEnglish,
     [](HostMemory& m) {
         // Taking the first match would give Ledger.First. The value of the later tab has to
         // replace it.
         return m.logon(m.collection({Tab(m, {Text(m, hostside::kProgIdName, L"Ledger.First")}),
                                      Tab(m, {Text(m, hostside::kProgIdName, L"Ledger.Second")})}));
     },
     L"Ledger.Second"},
    {"NotBelowAnOrdinaryEntry", &hostside::kEnglish,
     [](HostMemory& m) {
         // This entry has children but no PropInfo_TabProperties group, so the ProgID below it
         // must stay unseen.
         return m.logon(m.collection({m.property(L"Other", nullptr, nullptr, 255, m.none(),
                                                 m.collection({Text(m, hostside::kProgIdName, L"Ledger.Deep")}))}));
     },
     L""},
    {"ByTheFrenchLabel", &hostside::kFrench,
     [](HostMemory& m) {
         // Nothing but the French label names this property, so it is found only when French is
         // asked for. The next row sends the same tree in English and expects nothing.
         return m.logon(m.collection({Text(m, hostside::kFrench.progIdLabel.c_str(), L"Ledger.F")}));
     },
     L"Ledger.F"},
    {"NotByTheFrenchLabelInEnglish", &hostside::kEnglish,
     [](HostMemory& m) {
         return m.logon(m.collection({Text(m, hostside::kFrench.progIdLabel.c_str(), L"Ledger.F")}));
     },
     L""},
};

class FindsTheProgID : public hostside::HostTest, public ::testing::WithParamInterface<Found> {};

TEST_P(FindsTheProgID, WhereTheHostPutIt)
{
    const Found& found = GetParam();
    const Texts& texts = *found.texts;
    HostMemory memory;
    const host::LogonInfo* logon = found.tree(memory);
    // The tree is complete here, so any later difference is the driver's doing.
    memory.seal();
    expectRefused(logon, texts, found.progID);
    EXPECT_EQ("", memory.changes());
}

INSTANTIATE_TEST_SUITE_P(Trees, FindsTheProgID, ::testing::ValuesIn(kFound),
                         [](const ::testing::TestParamInfo<Found>& info) { return std::string(info.param.name); });

class Matching : public hostside::HostTest {};

TEST_F(Matching, LogonRecordsByTheirProgID)
{
    HostMemory m;
    // A null entry gives a record with an empty collection, while m.logon(nullptr) gives one
    // without a collection. The row where neither names one pairs the two, and they must match.
    const auto logon = [&m](host::DbProperty* entry) {
        return m.logon(entry ? m.collection({entry}) : m.collection({}));
    };
    // Each row compares two logons. In the French row the first uses the French label and the
    // second the fixed name, so both must be found under fr-FR.
    struct Case {
        const char* name;
        const host::LogonInfo* first;
        const host::LogonInfo* second;
        const wchar_t* language;
        int16_t matched;
    } const cases[] = {
        {"same text", logon(Text(m, hostside::kProgIdName, L"Ledger.A")),
         logon(Text(m, hostside::kProgIdName, L"Ledger.A")), nullptr, 1},
        {"other case", logon(Text(m, hostside::kProgIdName, L"Ledger.A")),
         logon(Text(m, L"PreQEServerName", L"LEDGER.a")), nullptr, 1},
        {"other object", logon(Text(m, hostside::kProgIdName, L"Ledger.A")),
         logon(Text(m, hostside::kProgIdName, L"Ledger.B")), nullptr, 0},
        {"neither names one", logon(nullptr), m.logon(nullptr), nullptr, 1},
        {"one names none", logon(Text(m, hostside::kProgIdName, L"Ledger.A")), m.logon(nullptr), nullptr, 0},
        {"French label", logon(Text(m, hostside::kFrench.progIdLabel.c_str(), L"Ledger.A")),
         logon(Text(m, hostside::kProgIdName, L"ledger.a")), L"fr-FR", 1},
    };
    // The records of the rows are built while the array is initialised, so the memory can be
    // sealed only after it.
    m.seal();
    // The call needs this address, as a null one answers 12, but the value left in it is not
    // checked.
    int required = 0;
    for (const Case& c : cases) {
        // Starts at a value that is neither answer, so a call that leaves it alone fails the row.
        int16_t matched = -1;
        EXPECT_EQ(0, dll.DbMatchLogonInfo(c.first, c.second, nullptr, nullptr, c.language, &required, &matched))
            << c.name;
        EXPECT_EQ(c.matched, matched) << c.name;
    }
    EXPECT_EQ("", m.changes());
}

}  // namespace
