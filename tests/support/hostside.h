// What a host of the driver keeps on its side: records built in its own memory,
// readable dumps of the records the driver hands back, and the driver's error
// chains released through the driver.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/driverapi/driverdll.h"
#include "host/driverapi/hostrecords.h"

namespace hostside {

// Blocks from the C runtime's heap, as a host allocates them, never the driver's
// allocator. seal() takes a copy of every block; changes() then names the blocks
// whose bytes differ from it, so a test sees the driver writing into, or freeing,
// anything of the host's. Blocks are scribbled over before they are freed, so a
// driver copy that still points into host memory shows as garbage.
class HostMemory {
public:
    HostMemory() = default;
    ~HostMemory();
    HostMemory(const HostMemory&) = delete;
    HostMemory& operator=(const HostMemory&) = delete;

    void* block(size_t size);
    // A block that ends where an inaccessible page begins: a read past its end faults.
    void* fenced(size_t size);
    template <typename T>
    T* make()
    {
        return static_cast<T*>(block(sizeof(T)));
    }
    wchar_t* text(const wchar_t* s);

    host::DbValue* none(int32_t valueType = 255);
    host::DbValue* string(const wchar_t* s);
    host::DbValue* uint32(uint32_t n);
    host::DbValue* int32(int32_t n);
    host::DbValue* range(int32_t valueType, host::DbValue* start, int16_t startFlag, host::DbValue* end,
                         int16_t endFlag);
    host::DbValue* list(int32_t valueType, std::initializer_list<host::DbValue*> values);
    host::DbProperty* property(const wchar_t* name, const wchar_t* displayName, const wchar_t* description,
                               int32_t valueType, host::DbValue* value, host::PropColl* attributes = nullptr,
                               int32_t flags = 0);
    host::PropColl* collection(std::initializer_list<host::DbProperty*> entries);
    host::LogonInfo* logon(host::PropColl* properties);
    host::ErrorInfo* error(int32_t code, const wchar_t* message, host::ErrorInfo* next = nullptr);
    // The plain form of a logon: the ProgID property alone, at the top level.
    host::LogonInfo* plainLogon(const std::wstring& progID);
    // Records of an older, shorter version, each ending where an inaccessible page
    // begins: reading past the record's structSize faults.
    host::DbValue* shortFieldInfo(const wchar_t* name, int32_t structSize);
    host::DbValue* shortValueInfo(host::DbValue* nested, int32_t structSize);

    // A deep copy of a tree the driver handed out (single values of the integer
    // and text types), as a host keeps the dialog it shows.
    host::PropColl* copy(const host::PropColl* source);

    void seal();
    // Empty when no block changed since seal().
    std::string changes() const;

private:
    host::DbValue* single(int32_t valueType, const void* data, size_t size);
    host::DbProperty* copy(const host::DbProperty* source);

    struct Block {
        unsigned char* bytes;
        size_t size;
        std::vector<unsigned char> sealed;
        void* pages;  // a fenced block's own pages, else null
    };
    std::vector<Block> m_blocks;
};

// The property named `name` in a collection, or null.
host::DbProperty* Entry(const host::PropColl* collection, const wchar_t* name);
// The ProgID entry of a dialog tree: inside the tab's PropInfo_TabProperties.
host::DbProperty* DialogProgIdEntry(const host::LogonInfo* dialog);

// Dumps in UTF-8, one line per record, every field written, so that an
// expectation spells out the whole record tree and a mismatch shows as a diff.
std::string Utf8(const wchar_t* text);
std::string Quoted(const wchar_t* text);  // null as null
std::string DumpValue(const host::DbValue* value);
std::string DumpCollection(const host::PropColl* collection, int depth = 0);
std::string DumpLogon(const host::LogonInfo* logon);
std::string DumpTable(const host::TableInfo* table);
std::string DumpFields(uint32_t count, host::FieldInfo* const* fields);
std::string DumpChain(const host::ErrorInfo* head);
std::string VariantText(const VARIANT& value);

// The localised texts of the connection dialog in one language.
struct Texts {
    const wchar_t* language;
    std::wstring caption;
    std::wstring progIdLabel;
    std::wstring tab;
    std::wstring prompt;
    std::wstring noProgID;
    std::wstring cannotCreateBefore;  // around the ProgID in "could not create"
    std::wstring cannotCreateAfter;

    std::wstring cannotCreate(const std::wstring& progID) const
    {
        return cannotCreateBefore + progID + cannotCreateAfter;
    }
};
extern const Texts kEnglish;
extern const Texts kFrench;
extern const Texts kJapanese;
extern const Texts kItalian;
extern const wchar_t kProgIdName[];  // string 10 in 1033, the ProgID property's name everywhere

// The expected dumps of the two forms of the connection properties.
std::string DialogForm(const Texts& texts, const std::wstring& progID);
std::string PlainForm(const Texts& texts, const std::wstring& progID);
// A LogonInfo record as the driver makes it, around a collection dump.
std::string LogonRecord(const std::string& collection);

// An error chain that the driver fills; released with DbFreeErrorInfo.
class DriverErrors {
public:
    explicit DriverErrors(const DriverDll& dll) : m_dll(dll) {}
    ~DriverErrors() { m_dll.DbFreeErrorInfo(head); }
    DriverErrors(const DriverErrors&) = delete;
    DriverErrors& operator=(const DriverErrors&) = delete;

    host::ErrorInfo** out() { return &head; }
    std::string dump() const { return DumpChain(head); }

    host::ErrorInfo* head = nullptr;

private:
    const DriverDll& m_dll;
};

// Every test of the module: the driver loaded and in use for the length of the test.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dll.loaded()) << dll.problem();
        ASSERT_EQ(0, dll.DbInitialize(nullptr, nullptr, nullptr));
        m_initialized = true;
    }
    void TearDown() override
    {
        if (m_initialized) {
            EXPECT_EQ(0, dll.DbTerminate(nullptr, nullptr));
        }
    }

    // A logon with the plain form that a host builds itself; null when it fails.
    // With `status` and `refusal`, a failure is the caller's to judge: its status
    // and error chain come back there.
    host::ServerHandle* logOn(const std::wstring& progID, const wchar_t* language = nullptr,
                              int32_t* status = nullptr, DriverErrors* refusal = nullptr);

    DriverDll dll;

private:
    bool m_initialized = false;
};

}  // namespace hostside
