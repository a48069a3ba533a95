// A data object's server that dies under the driver: the test local server
// (kitlocalmta.exe, registered in a prefix of this test's own) ended between two
// reads and during one. The host keeps running; each export answers its status
// with the RPC failure in its message; the frees and the logoff work and leave
// nothing behind in the driver's heap. COM in Wine keeps the dead server's class
// registration until its service (rpcss) restarts, which the test does: it is
// the reason for the prefix of its own.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/hostside.h"

using hostside::DriverErrors;

namespace {

const wchar_t kProgID[] = L"OdoKitTest.LocalBoth";
// The same records read in blocks through the kit's bridge (kitbridgeserver.exe).
const wchar_t kBridgedProgID[] = L"OdoKitTest.BlockSlow";

// The chain's first message, or "" for none.
std::string Message(const DriverErrors& errors)
{
    return errors.head && errors.head->message ? hostside::Utf8(errors.head->message) : "";
}

// A rowset of the server's class with three of its fields bound by name.
class Rows {
public:
    enum Field { Process, Number, Slow };

    Rows(const DriverDll& dll, host::ServerHandle* server) : m_dll(dll)
    {
        DriverErrors errors(dll);
        EXPECT_EQ(0, dll.DbExecuteQuery(server, nullptr, nullptr, nullptr, nullptr, nullptr, &m_rowset, nullptr,
                                        nullptr));
        for (const wchar_t* name : {L"Process", L"Number", L"Slow"}) {
            const host::FieldReference reference = {0, 2, 0, name, 0, 0};
            host::FieldBinding* binding = nullptr;
            EXPECT_EQ(0, dll.DbBindToField(m_rowset, &reference, &binding, errors.out())) << errors.dump();
            m_bindings.push_back(binding);
        }
    }
    ~Rows() { close(); }
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;

    int32_t read(uint32_t kind, DriverErrors& errors)
    {
        int required = 0;
        return m_dll.DbReadRecord(m_rowset, kind, nullptr, &required, errors.out());
    }
    int32_t value(Field field, LONG& number, DriverErrors& errors)
    {
        VARIANT value;
        VariantInit(&value);
        const int32_t status =
            m_dll.DbReadVariantColumnValue(m_rowset, m_bindings[field], nullptr, nullptr, &value, errors.out());
        number = V_VT(&value) == VT_I4 ? V_I4(&value) : -1;
        VariantClear(&value);
        return status;
    }
    // The first record, and the process of the server that gave it (0 when
    // either failed).
    DWORD begin()
    {
        DriverErrors errors(m_dll);
        LONG process = 0;
        EXPECT_EQ(0, read(1, errors)) << errors.dump();
        EXPECT_EQ(0, value(Process, process, errors)) << errors.dump();
        return static_cast<DWORD>(process);
    }
    int32_t count(int32_t& records, DriverErrors& errors)
    {
        return m_dll.DbGetNRecords(m_rowset, nullptr, &records, errors.out());
    }
    // The frees and the close, each of which must answer 0 whatever became of the server.
    void close()
    {
        for (host::FieldBinding* binding : m_bindings) EXPECT_EQ(0, m_dll.DbFreeFieldBinding(binding));
        m_bindings.clear();
        if (m_rowset) {
            EXPECT_EQ(0, m_dll.DbCloseRowset(m_rowset, nullptr));
        }
        m_rowset = nullptr;
    }

private:
    const DriverDll& m_dll;
    host::RowsetHandle* m_rowset = nullptr;
    std::vector<host::FieldBinding*> m_bindings;
};

void Terminate(DWORD process)
{
    const HANDLE handle = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process);
    ASSERT_TRUE(handle) << "no server process " << process;
    EXPECT_TRUE(TerminateProcess(handle, 9));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(handle, 10000));
    CloseHandle(handle);
}

// Ends the server's process, on a thread of its own, once its value function
// signals that it has begun to read the slow column.
class EndWhileSlow {
public:
    explicit EndWhileSlow(DWORD process)
        : m_reading(CreateEventW(nullptr, TRUE, FALSE, (L"OdoKitTest.Slow." + std::to_wstring(process)).c_str())),
          m_ender([this, process] {
              if (m_reading && WaitForSingleObject(m_reading, 20000) == WAIT_OBJECT_0) Terminate(process);
          })
    {
    }
    ~EndWhileSlow()
    {
        join();
        if (m_reading) CloseHandle(m_reading);
    }
    EndWhileSlow(const EndWhileSlow&) = delete;
    EndWhileSlow& operator=(const EndWhileSlow&) = delete;

    bool ok() const { return m_reading != nullptr; }
    // Once the server has ended, or the wait for its read has run out.
    void join()
    {
        if (m_ender.joinable()) m_ender.join();
    }

private:
    const HANDLE m_reading;
    std::thread m_ender;
};

// `net stop rpcss`, in this prefix: the next activation starts the service again.
void RestartComService()
{
    wchar_t command[] = L"net.exe stop rpcss";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &process));
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(0u, code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

class DeadServer : public hostside::HostTest {
protected:
    // A logon that works once COM can start the server again: at once where COM
    // forgets a dead server (Windows), after a restart of its service under Wine.
    host::ServerHandle* logOnAgain(const wchar_t* progID = kProgID)
    {
        {
            DriverErrors refusal(dll);
            int32_t status = 0;
            host::ServerHandle* server = logOn(progID, nullptr, &status, &refusal);
            if (server) return server;
            EXPECT_EQ(202, status);
            EXPECT_EQ("Could not create the data object '" + hostside::Utf8(progID) + "'.", Message(refusal));
        }
        RestartComService();
        return logOn(progID);
    }
};

// The failed call is any other failure of the object's to the driver: 11
// (DbErrFailed), with the RPC failure in the message: the server is gone
// (0x800706BA) or went during the call (0x800706BE). There is no error object
// to add: there is no object.
void ExpectRpcFailure(int32_t status, const DriverErrors& errors, const char* code)
{
    EXPECT_EQ(11, status);
    ASSERT_NE(nullptr, errors.head);
    EXPECT_EQ(status, errors.head->code);
    EXPECT_EQ(std::string("Error Code: ") + code, Message(errors));
}

}  // namespace

TEST_F(DeadServer, EndedBetweenReadsAndDuringOneTheDriverAnswersAndTheNextLogonWorks)
{
    // Between two reads.
    host::ServerHandle* server = logOn(kProgID);
    ASSERT_NE(nullptr, server);
    {
        Rows rows(dll, server);
        const DWORD process = rows.begin();
        ASSERT_NE(0u, process);
        Terminate(process);

        DriverErrors next(dll);
        ExpectRpcFailure(rows.read(2, next), next, "0x800706ba");
        DriverErrors value(dll);
        LONG number = 0;
        ExpectRpcFailure(rows.value(Rows::Number, number, value), value, "0x800706ba");
        DriverErrors count(dll);
        int32_t records = 0;
        ExpectRpcFailure(rows.count(records, count), count, "0x800706ba");
    }
    EXPECT_EQ(0, dll.DbLogoffServer(server, nullptr));

    // During a read: the server ends while it reads the slow column.
    server = logOnAgain();
    ASSERT_NE(nullptr, server);
    {
        Rows rows(dll, server);
        const DWORD process = rows.begin();
        ASSERT_NE(0u, process);
        EndWhileSlow ender(process);
        ASSERT_TRUE(ender.ok());
        DriverErrors during(dll);
        LONG slow = 0;
        ExpectRpcFailure(rows.value(Rows::Slow, slow, during), during, "0x800706be");
        ender.join();
        DriverErrors next(dll);
        ExpectRpcFailure(rows.read(2, next), next, "0x800706ba");
    }
    EXPECT_EQ(0, dll.DbLogoffServer(server, nullptr));

    // And a new server reads as the first did.
    server = logOnAgain();
    ASSERT_NE(nullptr, server);
    {
        Rows rows(dll, server);
        EXPECT_NE(0u, rows.begin());
        DriverErrors errors(dll);
        ASSERT_EQ(0, rows.read(2, errors)) << errors.dump();
        LONG number = 0;
        EXPECT_EQ(0, rows.value(Rows::Number, number, errors)) << errors.dump();
        EXPECT_EQ(2, number);
    }
    EXPECT_EQ(0, dll.DbLogoffServer(server, nullptr));
}

// Through the kit's bridge, which holds records ahead of the host: once the
// server has ended, the next call answers its RPC failure all the same, and the
// call whose block the server was reading as it ended answers that. (The bridge
// learns of the end from the system, on a thread of its own: the test gives it
// that moment.)
TEST_F(DeadServer, ThroughTheBridgeTheNextCallAnswersTheRpcFailure)
{
    host::ServerHandle* server = logOnAgain(kBridgedProgID);
    ASSERT_NE(nullptr, server);
    {
        Rows rows(dll, server);
        const DWORD process = rows.begin();
        ASSERT_NE(0u, process);
        Terminate(process);
        Sleep(200);

        DriverErrors value(dll);
        LONG number = 0;
        ExpectRpcFailure(rows.value(Rows::Number, number, value), value, "0x800706ba");
        DriverErrors next(dll);
        ExpectRpcFailure(rows.read(2, next), next, "0x800706ba");
        DriverErrors count(dll);
        int32_t records = 0;
        ExpectRpcFailure(rows.count(records, count), count, "0x800706ba");
    }
    EXPECT_EQ(0, dll.DbLogoffServer(server, nullptr));

    // The server ends while it reads the block that holds the slow record.
    server = logOnAgain(kBridgedProgID);
    ASSERT_NE(nullptr, server);
    {
        Rows rows(dll, server);
        const DWORD process = rows.begin();
        ASSERT_NE(0u, process);
        EndWhileSlow ender(process);
        ASSERT_TRUE(ender.ok());
        int32_t status = 0;
        LONG number = 0;
        LONG read = 1;
        for (; status == 0 && read < 300; ++read) {
            DriverErrors during(dll);
            status = rows.read(2, during);
            if (status == 0) status = rows.value(Rows::Slow, number, during);
            if (status != 0) ExpectRpcFailure(status, during, "0x800706be");
        }
        ender.join();
        // Records before the slow one's block were read as ever.
        EXPECT_GT(read, 64);
        EXPECT_LE(read, 151);
        DriverErrors next(dll);
        ExpectRpcFailure(rows.read(2, next), next, "0x800706ba");
    }
    EXPECT_EQ(0, dll.DbLogoffServer(server, nullptr));
}
