// The connection dialog as a host fills it in: the driver's tree copied into
// the host's own memory (the driver's records are the driver's to free), with
// the ProgID typed into the one control that the dialog has.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/driverapi/hostrecords.h"

namespace odoquery {

class FilledDialog {
public:
    FilledDialog() = default;
    FilledDialog(const FilledDialog&) = delete;
    FilledDialog& operator=(const FilledDialog&) = delete;

    // False when the tree has no control for the ProgID, or is too deep to be a dialog.
    bool fill(const host::LogonInfo& dialog, const std::wstring& progID);
    const host::LogonInfo* record() const { return &m_record; }

private:
    host::PropColl* copy(const host::PropColl* source, int depth, bool inTab);
    host::DbProperty* copy(const host::DbProperty* source, int depth, bool inTab);
    host::DbValue* copy(const host::DbValue* source);
    wchar_t* text(const wchar_t* source);
    host::DbValue* stringValue(const std::wstring& text);

    std::wstring m_progID;
    bool m_filled = false;
    bool m_tooDeep = false;
    host::LogonInfo m_record = {24, nullptr, nullptr, 0, 0, 0, nullptr};
    std::vector<std::unique_ptr<std::wstring>> m_texts;
    std::vector<std::unique_ptr<host::DbValue>> m_values;
    std::vector<std::unique_ptr<unsigned char[]>> m_data;
    std::vector<std::unique_ptr<host::DbProperty>> m_properties;
    std::vector<std::unique_ptr<host::PropColl>> m_collections;
    std::vector<std::unique_ptr<host::DbProperty*[]>> m_arrays;
};

}  // namespace odoquery
