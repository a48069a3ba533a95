// The registered sample through the built driver, as a host reaches it: a logon
// by ProgID, the field list, every record with its values, bookmarks, and a
// refusal of the object arriving as the driver's error record; for the classes
// served in-process, in another apartment and by the local server alike. After each test
// the sample module holds no object: the driver released all it was given.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hostside.h"

using hostside::DriverErrors;

namespace {

std::string Text(const VARIANT& value)
{
    char text[64];
    switch (V_VT(&value)) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I2: return std::to_string(V_I2(&value));
    case VT_I4: return std::to_string(V_I4(&value));
    case VT_UI1: return std::to_string(V_UI1(&value));
    case VT_R4: std::snprintf(text, sizeof text, "%g", static_cast<double>(V_R4(&value))); return text;
    case VT_R8: std::snprintf(text, sizeof text, "%g", V_R8(&value)); return text;
    case VT_BOOL: return V_BOOL(&value) ? "true" : "false";
    case VT_BSTR: return hostside::Quoted(V_BSTR(&value));
    case VT_CY: {
        const long long units = V_CY(&value).int64;
        const unsigned long long magnitude = units < 0 ? 0ULL - units : units;
        std::snprintf(text, sizeof text, "%s%llu.%04llu", units < 0 ? "-" : "", magnitude / 10000, magnitude % 10000);
        return text;
    }
    case VT_DATE: {
        SYSTEMTIME t;
        if (!VariantTimeToSystemTime(V_DATE(&value), &t)) return "bad date";
        std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
        return text;
    }
    case VT_ARRAY | VT_UI1: {
        std::string bytes;
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(V_ARRAY(&value), &data))) return "bad array";
        for (ULONG i = 0; i < V_ARRAY(&value)->rgsabound[0].cElements; ++i) {
            std::snprintf(text, sizeof text, "%s%02x", i ? " " : "", static_cast<const BYTE*>(data)[i]);
            bytes += text;
        }
        SafeArrayUnaccessData(V_ARRAY(&value));
        return bytes;
    }
    default: return "vt " + std::to_string(V_VT(&value));
    }
}

const char kOrderFields[] =
    "OrderID 4 4, Customer 11 131070, Quantity 2 2, UnitPrice 7 8, Discount 6 8, Weight 6 8, OrderDate 15 12, "
    "Shipped 8 2, Priority 1 1, Barcode 14 -1, Note 11 131070";

// Every record, in the field list's order; Total (VT_DECIMAL) has no field.
const char kOrderRecords[] =
    "10001|\"Alder & Finch\"|12|4.5000|NULL|2.5|2024-03-04 09:00|true|1|4f 44 27 11|EMPTY\n"
    "10002|\"Björk Trading\"|3|129.0000|0.125|12.25|2024-03-04 15:00|true|2|4f 44 27 12|\"Leave at the side door\"\n"
    "10003|\"Café Lumière\"|40|0.3500|NULL|0.75|2024-03-05 10:30|true|1|NULL|EMPTY\n"
    "10004|\"Dunmore Hardware\"|1|1499.9900|0.25|38.5|2024-03-06 12:00|false|3|4f 44 27 14|EMPTY\n"
    "10005|\"Łódź Textiles\"|25|12.9900|NULL|6.125|2024-03-07 06:00|true|1|4f 44 27 15|\"Fragile — handle with care\"\n"
    "10006|\"Fennel Foods\"|8|7.2500|0.0625|3|2024-03-07 18:00|false|2|NULL|EMPTY\n"
    "10007|\"Gruber Söhne\"|150|0.1000|NULL|1.5|2024-03-08 09:00|true|1|4f 44 27 17|EMPTY\n"
    "10008|\"東京書店\"|6|23.4000|0.5|4.75|2024-03-09 12:00|false|2|4f 44 27 18|NULL\n"
    "10009|\"Harbor Lights\"|2|310.0000|NULL|15|2024-03-10 15:00|true|3|4f 44 27 19|EMPTY\n"
    "10010|\"Ibis Outfitters\"|18|19.9500|0.125|9.25|2024-03-11 10:30|true|1|NULL|EMPTY\n"
    "10011|\"Jensen & Hald\"|5|64.0000|NULL|2.25|2024-03-12 06:00|false|2|4f 44 27 1b|\"Call before delivery\"\n"
    "10012|\"Kestrel Books\"|60|2.8000|0.375|18|2024-03-13 12:00|true|1|4f 44 27 1c|EMPTY\n"
    "10013|\"Ñandú Imports\"|9|45.1000|NULL|7.5|2024-03-14 18:00|false|3|NULL|EMPTY\n"
    "10014|\"Oakridge Farm\"|100|0.9900|0.25|30|2024-03-15 09:00|true|1|4f 44 27 1e|EMPTY\n"
    "10015|\"Pryce Electrical\"|-2|249.5000|NULL|11.125|2024-03-15 15:00|false|2|4f 44 27 1f|"
    "\"Returned: damaged in transit\"\n"
    "10016|\"Quill & Ink\"|30|3.1500|NULL|1.875|2024-03-16 12:00|true|1|4f 44 27 20|\"\"\n";

// A rowset on a logged-on sample class with every field bound by name.
class Query {
public:
    Query(const DriverDll& dll, host::ServerHandle* server, const wchar_t* progID) : m_dll(dll)
    {
        DriverErrors errors(dll);
        EXPECT_EQ(0, dll.DbFetchTableFields(server, progID, nullptr, nullptr, nullptr, &m_count, &m_fields,
                                            errors.out()))
            << errors.dump();
        EXPECT_EQ(0, dll.DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, &m_rowset, nullptr,
                                        nullptr));
        for (uint32_t i = 0; i < m_count; ++i) {
            const host::FieldReference reference = {0, 2, 0, m_fields[i]->name, 0, 0};
            host::FieldBinding* binding = nullptr;
            EXPECT_EQ(0, dll.DbBindToField(m_rowset, &reference, &binding, errors.out())) << errors.dump();
            m_bindings.push_back(binding);
        }
    }
    ~Query()
    {
        for (host::FieldBinding* binding : m_bindings) m_dll.DbFreeFieldBinding(binding);
        m_dll.DbCloseRowset(m_rowset, nullptr);
        m_dll.DbFreeFieldList(m_count, m_fields);
    }

    host::RowsetHandle* rowset() const { return m_rowset; }

    std::string fields() const
    {
        std::string text;
        for (uint32_t i = 0; i < m_count; ++i) {
            text += (i ? ", " : "") + hostside::Utf8(m_fields[i]->name) + ' ' + std::to_string(m_fields[i]->valueType) +
                    ' ' + std::to_string(m_fields[i]->valueSize);
        }
        return text;
    }

    // The current record's bound values, "|" between them.
    std::string record(size_t first = 0, size_t count = SIZE_MAX)
    {
        DriverErrors errors(m_dll);
        std::string line;
        for (size_t i = first; i < m_bindings.size() && i - first < count; ++i) {
            VARIANT value;
            VariantInit(&value);
            const int32_t status =
                m_dll.DbReadVariantColumnValue(m_rowset, m_bindings[i], nullptr, nullptr, &value, errors.out());
            line += (i > first ? "|" : "") + (status == 0 ? Text(value) : "<" + std::to_string(status) + ">");
            VariantClear(&value);
        }
        return line;
    }

    int32_t read(uint32_t kind, const VARIANT* bookmark, DriverErrors& errors)
    {
        int required = 0;
        return m_dll.DbReadRecord(m_rowset, kind, bookmark, &required, errors.out());
    }

    // Every record from the first, one line each; `last` receives the status that ended the walk.
    std::string walk(int32_t& last)
    {
        DriverErrors errors(m_dll);
        std::string lines;
        for (last = read(1, nullptr, errors); last == 0; last = read(2, nullptr, errors)) lines += record() + '\n';
        return lines;
    }

private:
    const DriverDll& m_dll;
    uint32_t m_count = 0;
    host::FieldInfo** m_fields = nullptr;
    host::RowsetHandle* m_rowset = nullptr;
    std::vector<host::FieldBinding*> m_bindings;
};

enum class Apartment { Single, Multi };

// Runs `body` on this thread, in its single-threaded apartment, or on a thread
// of the multithreaded apartment, as a host's report thread may be.
template <typename F>
void InApartment(Apartment apartment, F&& body)
{
    if (apartment == Apartment::Single) {
        body();
        return;
    }
    std::thread thread([&] {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        body();
        CoUninitialize();
    });
    thread.join();
}

class Sample : public hostside::HostTest {
protected:
    void TearDown() override
    {
        HostTest::TearDown();
        // Where COM loaded the module into this process, it answers S_OK once no
        // object is alive. (A test of the local server's classes alone never loads it.)
        HMODULE module = GetModuleHandleW(L"odosample.dll");
        if (!module) return;
        auto canUnload = reinterpret_cast<HRESULT(__stdcall*)()>(GetProcAddress(module, "DllCanUnloadNow"));
        ASSERT_NE(nullptr, canUnload);
        EXPECT_EQ(S_OK, canUnload());
    }

    int32_t records(host::RowsetHandle* rowset)
    {
        DriverErrors errors(dll);
        int32_t count = -1;
        EXPECT_EQ(0, dll.DbGetNRecords(rowset, nullptr, &count, errors.out())) << errors.dump();
        return count;
    }
};

}  // namespace

// Every class of the orders, in-process, in another apartment of this process
// and in the local server's, read from a host thread of either apartment: the
// same fields, records and end. The driver reads what COM hands it, its own
// object or COM's proxy of it.
TEST_F(Sample, EveryOrdersClassGivesTheSameFieldsAndRecordsFromEitherApartment)
{
    struct Case {
        const wchar_t* progID;
        int32_t bookmarkStatus;  // the legacy interface has no bookmarks
        std::vector<Apartment> apartments;
    } cases[] = {
        {L"OdoSample.Orders", 0, {Apartment::Single, Apartment::Multi}},
        {L"OdoSample.LegacyOrders", 13, {Apartment::Single}},
        // From the MTA, COM makes the class object in an apartment of its own,
        // where it keeps it for the process's life, and the module busy: that
        // case runs in odoquery's tests, each a process of its own.
        {L"OdoSample.ApartmentOrders", 0, {Apartment::Single}},
        {L"OdoSample.RemoteOrders", 0, {Apartment::Single, Apartment::Multi}},
        {L"OdoSample.RemoteLegacyOrders", 13, {Apartment::Single, Apartment::Multi}},
    };
    for (const Case& c : cases) {
        for (const Apartment apartment : c.apartments) {
            SCOPED_TRACE(hostside::Utf8(c.progID) + (apartment == Apartment::Multi ? " from the MTA" : " from an STA"));
            InApartment(apartment, [&] {
                host::ServerHandle* server = logOn(c.progID);
                ASSERT_NE(nullptr, server);
                {
                    Query query(dll, server, c.progID);
                    EXPECT_EQ(kOrderFields, query.fields());
                    EXPECT_EQ(16, records(query.rowset()));
                    int32_t last = 0;
                    EXPECT_EQ(kOrderRecords, query.walk(last));
                    EXPECT_EQ(500, last);
                    DriverErrors errors(dll);
                    EXPECT_EQ(500, query.read(2, nullptr, errors));  // and again: the end stays the end
                    VARIANT* bookmark = nullptr;
                    EXPECT_EQ(c.bookmarkStatus, dll.DbGetBookmark(query.rowset(), &bookmark, errors.out()));
                    dll.DbFreeBookmark(bookmark);
                }
                dll.DbLogoffServer(server, nullptr);
            });
        }
    }
}

TEST_F(Sample, OrdersBookmarksAndTheRefusalOfAForeignOne)
{
    struct Case {
        const wchar_t* progID;
        Apartment apartment;
        bool proxied;
    } cases[] = {
        {L"OdoSample.Orders", Apartment::Single, false},
        {L"OdoSample.RemoteOrders", Apartment::Single, true},
        {L"OdoSample.RemoteOrders", Apartment::Multi, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hostside::Utf8(c.progID) + (c.apartment == Apartment::Multi ? " from the MTA" : " from an STA"));
        InApartment(c.apartment, [&] {
            host::ServerHandle* server = logOn(c.progID);
            ASSERT_NE(nullptr, server);
            {
                Query query(dll, server, c.progID);
                DriverErrors errors(dll);
                ASSERT_EQ(0, query.read(1, nullptr, errors));
                for (int i = 0; i < 4; ++i) ASSERT_EQ(0, query.read(2, nullptr, errors));
                VARIANT* bookmark = nullptr;
                ASSERT_EQ(0, dll.DbGetBookmark(query.rowset(), &bookmark, errors.out())) << errors.dump();
                while (query.read(2, nullptr, errors) == 0) {
                }
                EXPECT_EQ(0, query.read(5, bookmark, errors)) << errors.dump();
                EXPECT_EQ("10005|\"Łódź Textiles\"", query.record(0, 2));
                dll.DbFreeBookmark(bookmark);

                // A bookmark the object never gave out: its refusal and error object reach the host.
                VARIANT foreign;
                VariantInit(&foreign);
                V_VT(&foreign) = VT_I4;
                V_I4(&foreign) = 16;
                EXPECT_EQ(12, query.read(5, &foreign, errors));
                ASSERT_NE(nullptr, errors.head);
                EXPECT_EQ(12, errors.head->code);
                const std::string refused = "Error Code: 0x80070057";
                const std::string full = refused + "\nSource: " + hostside::Utf8(c.progID) +
                                         "\nDescription: The bookmark names no record of this data object.";
                const std::string message = hostside::Utf8(errors.head->message);
                // Wine's COM carries no error object across an apartment or a process; Windows' does.
                if (c.proxied) {
                    EXPECT_TRUE(message == full || message == refused) << message;
                } else {
                    EXPECT_EQ(full, message);
                }
                EXPECT_EQ(nullptr, errors.head->next);
            }
            dll.DbLogoffServer(server, nullptr);
        });
    }
}

TEST_F(Sample, TheMillionOrdersOverBothInterfaces)
{
    for (const wchar_t* progID : {L"OdoSample.BigOrders", L"OdoSample.BigLegacyOrders"}) {
        SCOPED_TRACE(hostside::Utf8(progID));
        host::ServerHandle* server = logOn(progID);
        ASSERT_NE(nullptr, server);
        {
            Query query(dll, server, progID);
            EXPECT_EQ("OrderID 4 4, Customer 11 131070, Quantity 2 2, UnitPrice 7 8, Discount 6 8, Weight 6 8, "
                      "OrderDate 15 12, Shipped 8 2, Priority 1 1, Barcode 14 -1, Note 11 131070",
                      query.fields());
            EXPECT_EQ(1000000, records(query.rowset()));
            DriverErrors errors(dll);
            ASSERT_EQ(0, query.read(1, nullptr, errors));
            EXPECT_EQ("1|\"Alder & Finch\"|1|0.1000|NULL|0.25|2024-01-01 00:00|false|1|00 00 00 01|\"Checked\"",
                      query.record());
            ASSERT_EQ(0, query.read(2, nullptr, errors));
            EXPECT_EQ("2|\"Björk Trading\"|2|0.2000|0.125|0.5|2024-01-01 03:00|true|2|00 00 00 02|EMPTY",
                      query.record());
        }
        dll.DbLogoffServer(server, nullptr);
    }
    // The last record, reached through a bookmark rather than a million reads.
    host::ServerHandle* server = logOn(L"OdoSample.BigOrders");
    ASSERT_NE(nullptr, server);
    {
        Query query(dll, server, L"OdoSample.BigOrders");
        DriverErrors errors(dll);
        VARIANT last;
        VariantInit(&last);
        V_VT(&last) = VT_I4;
        V_I4(&last) = 999999;
        ASSERT_EQ(0, query.read(1, nullptr, errors));
        ASSERT_EQ(0, query.read(5, &last, errors)) << errors.dump();
        EXPECT_EQ("1000000|\"Quill & Ink\"|50|0.9000|0.375|50|2025-05-14 21:00|false|1|00 0f 42 40|EMPTY",
                  query.record());
        EXPECT_EQ(500, query.read(2, nullptr, errors));
    }
    dll.DbLogoffServer(server, nullptr);
}
