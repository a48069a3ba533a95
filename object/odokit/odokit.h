// The data-object kit: a whole COM server for the driver, in-process or a local
// server (an EXE), made from one description per class.
//
// A data object is a table: columns with a name and a VARIANT type, a number of
// records, and a function that gives the value of a record's column. From that
// the kit implements IUnknown (a thread-safe reference count), IRowSource2 and
// the legacy IRowSource (each class chooses which it offers), ISupportErrorInfo
// and bookmarks; the class factory; and the four exports of an in-process
// server, with registration under HKEY_CLASSES_ROOT.
//
//     const odokit::Column kColumns[] = {{L"Id", VT_I4}, {L"Name", VT_BSTR}};
//
//     HRESULT Value(LONG row, LONG column, VARIANT* value)
//     {
//         if (column == 0) { V_VT(value) = VT_I4; V_I4(value) = row + 1; return S_OK; }
//         V_VT(value) = VT_BSTR;
//         V_BSTR(value) = SysAllocString(row % 2 ? L"odd" : L"even");
//         return V_BSTR(value) ? S_OK : odokit::Fail(E_OUTOFMEMORY, L"Acme.Numbers", L"Out of memory.");
//     }
//
//     const odokit::Table kNumbers = odokit::TableOf(kColumns, 100, Value);
//     const odokit::Class kClasses[] = {
//         {{0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34}},
//          L"Acme.Numbers", L"Acme numbers", &kNumbers},
//     };
//     ODOKIT_SERVER(kClasses)
//
// (Every class needs a CLSID of its own: make one with uuidgen, once.)
//
// The DLL is linked with object/odokit/odokit.def and -Wl,--kill-at, which export
// the four server functions by their plain names, and with the resource
// object/odokit/odokit.rc, which carries the rowset interfaces' type library (in
// this build tree: odo_add_data_object, object/odokit/CMakeLists.txt).
// `regsvr32 acme.dll` then registers the classes and the type library,
// `regsvr32 /u acme.dll` removes them again.
//
// ODOKIT_LOCAL_SERVER(kClasses) in place of ODOKIT_SERVER makes the same
// classes an EXE server, linked with localserver.cpp and -mwindows (in this
// build tree: odo_add_local_server): `acme.exe /RegServer` registers it, and
// COM starts it when a program asks for one of its classes (RunLocalServer,
// below, says how it serves and when it ends).
//
// How the kit behaves:
// - Records count from 0. A new object stands on record 0. MoveFirst goes to
//   record 0; MoveNext goes one on, and once past the last record it stays there
//   and still succeeds, so that reading on after the end keeps answering "end".
//   IsEOF is true once the position is past the last record.
// - The value function is called only for a record that exists and a column
//   index in range; the VARIANT is VT_EMPTY on entry. A failure it returns is
//   the call's result, and the VARIANT is cleared.
// - Bookmarks are VT_I4 record numbers. GotoBookmark refuses anything else, and
//   any number that names no record, with E_INVALIDARG.
// - The kit's own refusals (a column index out of range, a value asked for past
//   the end, a bookmark that names no record) come with an error object whose
//   source is the class's ProgID.
// - InterfaceSupportsErrorInfo answers S_OK for the rowset interfaces the class
//   offers. A call that fails without setting an error object through Fail()
//   clears the thread's one, so the caller never reads a stale error object.
// - One object's calls must not overlap (the driver's handle contract already
//   guarantees it); distinct objects share nothing but atomic counts, so the
//   classes register with ThreadingModel "Both" unless they say otherwise.
// - An object's identity (what QueryInterface gives for IUnknown) is its
//   IRowSource2 face, whichever interfaces it offers.
//
// Objects whose behaviour is kept in an object of the author's, that changes
// while they live (a recorder, a double for a host's own tests), give their
// table a Hooks object (Table::hooks, below): it sees every call with the
// interface it came through, may fail any of them, counts the references, and
// may supply the values, the bookmarks and the class object's creations. Such a
// table is read where it stands on every call instead of being copied. An
// object whose table has no hook at all pays one predictable test a call for
// the hooks.
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

#include <climits>
#include <cstddef>

#include "dataobject/rowsource.h"

namespace odokit {

struct Column {
    const wchar_t* name;  // null is handed out as a null BSTR
    VARTYPE type;         // the type GetColumnType declares
};

// Writes the value of `column` in record `row` into `value` (VT_EMPTY on entry).
// Returns S_OK, or a failure, preferably made with Fail().
using ValueFunction = HRESULT (*)(LONG row, LONG column, VARIANT* value);

// Which rowset interfaces the objects of a class offer.
enum class Offer { Both, RowSource2, RowSource };

// The calls of the data object, as the hooks below see them.
enum class Call {
    GetColumnCount,
    GetRecordCount,
    GetColumnName,
    GetColumnType,
    GetColumnValue,
    MoveFirst,
    MoveNext,
    GetBookmark,
    GotoBookmark,
    IsEOF,
    // Only Hooks::enter sees the calls below.
    QueryRowSource2,             // QueryInterface for IRowSource2
    QueryRowSource,              // QueryInterface for IRowSource
    QuerySupportErrorInfo,       // QueryInterface for ISupportErrorInfo
    InterfaceSupportsErrorInfo,  // its argument: the Face asked about, -1 for any other interface
    Run,                         // IRunnableObject::Run, of a runnable table's objects (Table::enter sees it too)
    Unused,                      // one of IRowSource's slots that no host calls; its argument: the slot
};

// The number of calls, for tables indexed by Call.
constexpr size_t kCallCount = static_cast<size_t>(Call::Unused) + 1;

// The interface a call came through. (AddRef and Release through the identity
// are the IRowSource2 face's.)
enum class Face { RowSource2, RowSource, SupportErrorInfo, Runnable };

// For Table::reportedCount: GetRecordCount answers recordCount.
constexpr LONG kCountAsWalked = LONG_MIN;
// For Table::reportedColumnCount: GetColumnCount answers columnCount.
constexpr SHORT kColumnsAsListed = SHRT_MIN;

struct Class;

// A call as Hooks::enter sees it.
struct Entered {
    Face face;         // the interface it came through
    Call call;
    LONG position;     // the record the object stands on
    LONG argument;     // the column index, the bookmark's record (VT_I4), as for Call; -1 for none
    // The call's VARIANT as the caller passed it: GetColumnValue's and
    // GetBookmark's out-VARIANT, GotoBookmark's bookmark, the legacy
    // GetColumnType's index; null for the other calls.
    const VARIANT* variant;
};

// What an author's object may do in the objects' calls (Table::hooks). Every
// method has the kit's own behaviour as its default. The kit calls them from
// the objects' calls, so they are as thread-safe as the objects must be; they
// must outlive every object and class object made with them.
class Hooks {
public:
    virtual ~Hooks() = default;
    // Called first in every call of an object, QueryInterface for the rowset
    // interfaces and ISupportErrorInfo included (after Table::enter, which sees
    // fewer calls). S_OK lets the call go on; any other answer is the call's
    // result without any of the kit's work done (for a query, only a failure).
    // A failing call that sets no error object through Fail() leaves none on the
    // thread, as the kit's own do.
    virtual HRESULT enter(const Entered& call);
    // After every AddRef and Release of an object, with the count it leaves; at
    // 0 the object is then deleted.
    virtual void referenced(Face face, LONG references);
    // The value of a record's column, for a table whose `value` is null; called
    // as the value function is.
    virtual HRESULT value(LONG row, LONG column, VARIANT* value);
    // The bookmark of the record at `position`, written into an empty VARIANT;
    // the kit's is the VT_I4 record number.
    virtual HRESULT bookmark(LONG position, VARIANT* bookmark);
    // The record a bookmark names, for GotoBookmark: S_OK with `row` (-1 for
    // none, which the kit refuses as it refuses any number that names no record),
    // or a failure that is the call's result. The kit's reads a VT_I4.
    virtual HRESULT seek(const VARIANT& bookmark, LONG* row);
    // After MoveFirst, MoveNext and GotoBookmark have found where the object
    // moves to (and Table::moved has had its say), with that place: it may
    // change it. False keeps the object where it stands, and a legacy move then
    // answers its flag VARIANT_FALSE.
    virtual bool moved(Face face, Call call, LONG* position);
    // What a class object's CreateInstance hands out (after its aggregation
    // check): by default a new object of the class.
    virtual HRESULT create(const Class& cls, REFIID iid, void** object);
};

// The description of a data object. The first four fields are the common case
// (TableOf below fills them from the column array); the rest are optional and
// have their default when left out. A constant table with a hook names the
// fields before it too:
//     const odokit::Table kBroken = {kColumns, 2, 10, Value, odokit::Offer::Both, 12};  // claims 12 records
struct Table {
    const Column* columns;
    SHORT columnCount;
    LONG recordCount;  // the records a walk meets
    ValueFunction value;  // may be null when the hooks give the values
    Offer offer = Offer::Both;

    // Hooks for objects that keep the contract in their own way, or that break it
    // on purpose (to see what a host or a checker makes of it).

    // What GetRecordCount answers, when it is not recordCount (-1: "cannot count").
    LONG reportedCount = kCountAsWalked;
    // Called first in every call of the object, with the position and the call's
    // argument (the column index or the bookmark's record; -1 for none). A failure
    // it returns is that call's result, without any of the kit's work done.
    HRESULT (*enter)(Call call, LONG position, LONG argument) = nullptr;
    // Called after MoveFirst, MoveNext and GotoBookmark with the position the kit
    // moved to; the object then stands where it returns.
    LONG (*moved)(Call call, LONG position) = nullptr;
    // IsEOF's answer, in place of "position >= recordCount".
    bool (*atEnd)(LONG position) = nullptr;
    // What GetColumnCount answers, when it is not columnCount.
    SHORT reportedColumnCount = kColumnsAsListed;
    // The objects offer IRunnableObject too: OleRun then calls Run, which the
    // hooks see as Call::Run (and an object that must start something before its
    // rows can be read may start it there).
    bool runnable = false;
    // The author's object that answers for the objects (see Hooks). The table
    // is then not copied: its objects and class objects read it where it stands.
    Hooks* hooks = nullptr;
};

// A table of the column array itself, whose column count is the array's, so
// that the two cannot differ (a count typed one too high reads past the array):
//     const odokit::Table kNumbers = odokit::TableOf(kColumns, 100, Value);
template <size_t N>
constexpr Table TableOf(const Column (&columns)[N], LONG recordCount, ValueFunction value, Offer offer = Offer::Both)
{
    static_assert(N <= SHRT_MAX, "GetColumnCount answers a SHORT");
    return {columns, static_cast<SHORT>(N), recordCount, value, offer};
}

// How a host reads the objects of a local server's class (ODOKIT_LOCAL_SERVER).
enum class Reads {
    // Call by call, through COM's proxy: every call of the host's crosses into
    // the server, about half a millisecond each under Wine.
    OneByOne,
    // A block of records at a time, through the kit's bridge, odobridge.dll,
    // which the registration names as the class's in-process server: it must
    // sit beside the EXE (the registration refuses the class otherwise). The
    // host's calls are answered in its own process, as the object itself would
    // answer them. The value function and the table's hooks are called for the
    // records of a block ahead of the host's reads, and the object's position is
    // set for each: what they give must depend on their arguments alone. A
    // table with a Hooks object is read call by call all the same; a 64-bit
    // server's classes are too (the bridge is the 32-bit driver's).
    InBlocks,
};

// A class of the server.
struct Class {
    CLSID clsid;
    const wchar_t* progID;  // version-independent, "Vendor.Name"; also the source of the kit's error objects
    const wchar_t* title;   // the readable name, the default value of the class's keys
    const Table* table;
    unsigned version = 1;                     // the versioned ProgID is "Vendor.Name.<version>"
    // The InprocServer32 ThreadingModel; in a local server, "Apartment" or
    // "Single" puts the whole server in one single-threaded apartment.
    const wchar_t* threadingModel = L"Both";
    Reads reads = Reads::OneByOne;  // a local server's class: see Reads
};

// Sets the thread's error object (source, description) and returns `result`.
HRESULT Fail(HRESULT result, const wchar_t* source, const wchar_t* description);

// An object of the class, made in this process without COM. The object keeps a
// copy of the class and its table (a table with hooks is kept by reference);
// their strings, columns and functions must outlive it.
HRESULT CreateObject(const Class& cls, REFIID iid, void** object);
// The class object (an IClassFactory) of the class, for DllGetClassObject or for
// CoRegisterClassObject in a host's own process. It keeps copies as above.
HRESULT GetClassObject(const Class& cls, REFIID iid, void** object);

// The server functions behind ODOKIT_SERVER.
HRESULT GetServerClassObject(const Class* classes, size_t count, REFCLSID clsid, REFIID iid, void** object);
HRESULT CanUnloadNow();
// Writes, for every class, under HKEY_CLASSES_ROOT:
//   CLSID\{clsid}                              = title
//   CLSID\{clsid}\ProgID                       = Vendor.Name.<version>
//   CLSID\{clsid}\VersionIndependentProgID     = Vendor.Name
//   CLSID\{clsid}\InprocServer32               = the path of the module the kit is linked into
//   CLSID\{clsid}\InprocServer32 ThreadingModel = threadingModel
//   Vendor.Name.<version>, Vendor.Name         = title, each with CLSID = {clsid}
//   Vendor.Name\CurVer                         = Vendor.Name.<version>
// and then registers the rowset interfaces' type library from the module's
// TYPELIB resource 1, shared with the other kit servers (registrar.cpp says how);
// a module without that resource is refused with SELFREG_E_TYPELIB. A class
// whose InprocServer32 or LocalServer32 names another file that exists is
// another server's: the call then writes nothing and fails with SELFREG_E_CLASS.
// Refusals say why, naming the files, on the error output, to the debugger and
// in the thread's error object.
// One value is one step, and the library takes two more (the module joins the
// list of servers that carry it; the library is registered). When a step fails,
// everything the call would write is removed again and its failure is returned.
// `failAtStep` (1 = the first) makes that step fail with E_ACCESSDENIED, for
// tests of the undo; 0 fails none.
HRESULT RegisterServer(const Class* classes, size_t count, unsigned failAtStep = 0);
// Removes the values RegisterServer writes, and each of its keys that is then
// empty; anything else under those keys stays, and so do the keys holding it.
// Keys already gone are no failure. A class whose server key names another file
// (there or not) keeps its keys, and the call fails with SELFREG_E_CLASS. The
// module leaves the type library's list, handing the library on to another kit
// server when it names this one.
HRESULT UnregisterServer(const Class* classes, size_t count);

// The same for an EXE server (ODOKIT_LOCAL_SERVER): in place of the two
// InprocServer32 values, one value per class,
//   CLSID\{clsid}\LocalServer32                = "the path of the EXE", quoted
// (nine steps a class); everything else is as above. A class that reads in
// blocks (Reads::InBlocks) keeps the two InprocServer32 values, naming the kit's
// bridge beside the EXE, odobridge.dll, with ThreadingModel "Both" (eleven
// steps); without the bridge there the call writes nothing and fails with
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), saying why.
HRESULT RegisterLocalServer(const Class* classes, size_t count, unsigned failAtStep = 0);
HRESULT UnregisterLocalServer(const Class* classes, size_t count);

// The whole of an EXE server, behind ODOKIT_LOCAL_SERVER; its result is the
// process's exit code. Its command line (the switches in any case, with / or -):
//   /RegServer     RegisterLocalServer; exit code 0, or the failure's HRESULT
//   /UnregServer   UnregisterLocalServer, likewise
//   -Embedding     how COM starts the server: it serves the classes until no
//                  object and no LockServer lock has been left for five
//                  seconds, then revokes them, and exits with 0 half a
//                  second later (a creation meanwhile keeps it serving)
//   nothing        writes how to use it and exits with 0; a word it does not
//                  know, with 2
// Text goes to the error output the process was given, else to the console of
// the program that started it, else into a message box.
// While serving, each class's object is registered with CoRegisterClassObject
// for CLSCTX_LOCAL_SERVER and REGCLS_MULTIPLEUSE. The server runs in the
// multithreaded apartment, where calls of distinct objects may run at once on
// threads of COM's, unless a class says threadingModel "Apartment" (or "Single"):
// then in a single-threaded one, whose one thread makes every call.
int RunLocalServer(const Class* classes, size_t count, unsigned failAtStep = 0);

namespace detail {
// Set by a local server while it serves: told of every object's birth (true)
// and end (false), which keep the server running. For the kit's own sources.
extern void (*g_objectLife)(bool born);
// Writes the text to the standard output or error handle the process has: to a
// console as it is, elsewhere in UTF-8. False when there is none, or it fails.
bool WriteText(DWORD standardHandle, const wchar_t* text);
}  // namespace detail

}  // namespace odokit

// Defines the four exports of an in-process server for an array of odokit::Class.
#define ODOKIT_SERVER(classes)                                                                        \
    STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)                               \
    {                                                                                                 \
        return ::odokit::GetServerClassObject(classes, sizeof classes / sizeof classes[0], clsid, iid, \
                                              object);                                                \
    }                                                                                                 \
    STDAPI DllCanUnloadNow() { return ::odokit::CanUnloadNow(); }                                     \
    STDAPI DllRegisterServer() { return ::odokit::RegisterServer(classes, sizeof classes / sizeof classes[0]); } \
    STDAPI DllUnregisterServer()                                                                      \
    {                                                                                                 \
        return ::odokit::UnregisterServer(classes, sizeof classes / sizeof classes[0]);               \
    }

// Defines the entry point of an EXE server (a local server) for an array of
// odokit::Class. Linked with -mwindows, so that COM starting it opens no
// console window; MinGW's runtime calls WinMain for a console program too.
#define ODOKIT_LOCAL_SERVER(classes)                                                                  \
    int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)                                              \
    {                                                                                                 \
        return ::odokit::RunLocalServer(classes, sizeof classes / sizeof classes[0]);                 \
    }
