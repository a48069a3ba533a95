// --check: the contract run through the driver, and what the object did wrong
// in plain words. The object's own answers (asked directly) are set against
// what the driver makes of them.
#pragma once

#include <string>
#include <vector>

#include "host/odoquery/calls.h"
#include "host/odoquery/console.h"
#include "host/odoquery/findings.h"
#include "host/odoquery/interpose.h"
#include "host/odoquery/options.h"
#include "host/odoquery/progress.h"
#include "host/odoquery/session.h"

namespace odoquery {

// The value type the driver gives a column of this VARIANT type, as the host's
// documentation of the driver states it; false for a type left out.
bool MappedVarType(VARTYPE type, int32_t& valueType);

class Checker : public ObjectCallListener {
public:
    // `interposer` is null, or installed for the object's class: it lets the
    // checker see which interface the driver calls and which calls fail.
    Checker(DriverCalls& calls, const Options& options, Interposer* interposer);

    // The exit status: ExitSuccess when clean, ExitCheckProblems, or the
    // failure's status when the check could not run; `failure` then says why.
    // The walk of the rows shows `progress`.
    ExitCode run(Sink& out, Progress& progress, Failure& failure);

    void objectCall(const ObjectCall& call) override;

private:
    struct OwnColumn {
        std::wstring name;
        VARTYPE type = VT_EMPTY;
        int32_t valueType = host::unknownValue;  // MappedVarType's: unknownValue for a type left out
        bool mapped() const { return valueType != host::unknownValue; }
    };

    void add(Finding::Level level, const std::wstring& topic, const std::wstring& text);
    void inspectObject();
    void checkNames();
    void checkFieldList(const std::vector<Field>& fields);
    // What the walk of the rows leaves for the checks after it.
    struct Walk {
        int32_t counted = -1;  // DbGetNRecords's status
        int32_t count = 0;
        int64_t markAt = 2;  // the row whose bookmark is taken
        int64_t rows = 0;
        bool ended = false;  // the walk met the end (500)
        std::vector<Cell> firstRow;
        std::vector<Cell> markRow;
        int32_t bookmarkStatus = -1;
        VARIANT* bookmark = nullptr;  // the road's
    };

    // The steps of the walk: the count, every row with its values and the
    // bookmark of one, what the end does, and the read back by the bookmark.
    void walk(Session& session);
    void countRecords(Session& session, Walk& walk);
    void walkRows(Session& session, Walk& walk);
    void takeBookmark(Session& session, Walk& walk, std::vector<VARIANT>& values);
    void checkEnd(Session& session, const Walk& walk);
    void checkBookmark(Session& session, const Walk& walk);
    void report(Sink& out) const;

    DriverCalls& m_calls;
    const Options& m_options;
    Interposer* m_interposer;
    std::vector<Finding> m_findings;

    bool m_offers2 = false;
    bool m_offers1 = false;
    bool m_ownListing = false;
    std::vector<OwnColumn> m_columns;
    // For each field, the column it stands for (the mapped columns in order).
    std::vector<size_t> m_fieldColumns;

    bool m_listening = false;
    bool m_driverUsed2 = false;
    bool m_driverUsed1 = false;
    std::vector<std::wstring> m_failedCalls;
    HRESULT m_valueResult = S_OK;  // the first GetColumnValue that failed with an error object
    Progress* m_progress = nullptr;
};

}  // namespace odoquery
