// odoquery: the command-line host of ovdb_odo.dll. It drives the driver as the
// report engine's query engine does and prints what the driver makes of a data
// object: its rows, its fields, a check of its contract, or a trace of the calls.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host/driverapi/driverdll.h"
#include "host/odoquery/calls.h"
#include "host/odoquery/check.h"
#include "host/odoquery/console.h"
#include "host/odoquery/diagnose.h"
#include "host/odoquery/exitcodes.h"
#include "host/odoquery/formats.h"
#include "host/odoquery/interpose.h"
#include "host/odoquery/names.h"
#include "host/odoquery/options.h"
#include "host/odoquery/progress.h"
#include "host/odoquery/session.h"
#include "host/odoquery/trace.h"
#include "host/odoquery/usertrace.h"
#include "host/odoquery/version.h"

using namespace odoquery;

namespace {

// Drops the program name at index 0. The strings lie in the block that CommandLineToArgvW
// allocates, so they are copied before LocalFree. When that call fails the list is empty, and
// ParseOptions answers "no ProgID given".
std::vector<std::wstring> Arguments()
{
    std::vector<std::wstring> arguments;
    int count = 0;
    wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!list) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(list[i]);
    LocalFree(list);
    return arguments;
}

// Builds the whole text first and writes it once: what failed, the status if there is one, the
// driver's messages, then the note.
void PrintFailure(Sink& err, const Failure& failure)
{
    std::wstring text = L"odoquery: " + failure.what;
    if (failure.hasStatus) text += L" answered " + StatusText(failure.status);
    text += L"\n";
    for (const std::wstring& message : failure.messages) {
        std::wstring indented = L"  " + message;
        // Gives the later lines of a message the same indent. The search goes on at at + 1, past
        // the line feed just put back; from at itself it would find the same one for ever.
        for (size_t at = indented.find(L'\n'); at != std::wstring::npos; at = indented.find(L'\n', at + 1))
            indented.replace(at, 1, L"\n  ");
        text += indented + L"\n";
    }
    if (!failure.note.empty()) text += L"odoquery: " + failure.note + L"\n";
    err.write(text);
}

// Sets the second member of a Column for PrintRows, as PrintFields does by hand for Size. A value
// type not listed here gives false.
bool IsNumeric(int32_t valueType)
{
    return valueType == host::int8uValue || valueType == host::int16sValue || valueType == host::int32sValue ||
           valueType == host::numberValue || valueType == host::currencyValue;
}

// Needs the field list alone, so Run opens the session without a query for it. A failed write is
// left for Finish to report.
ExitCode PrintFields(Session& session, const Options& options, Sink& out)
{
    std::unique_ptr<RowWriter> writer = MakeRowWriter(options.format, out);
    writer->begin({Column{L"Name", false}, Column{L"Type", false}, Column{L"Size", true}});
    for (const Field& field : session.fields()) {
        writer->row({Cell{CellKind::Text, field.name}, Cell{CellKind::Text, ValueTypeName(field.valueType)},
                     Cell{CellKind::Number, std::to_wstring(field.size)}});
    }
    writer->end();
    return ExitSuccess;
}

ExitCode PrintRows(Session& session, const Options& options, StdStream& out, StdStream& err)
{
    // The rows themselves show progress on a console; so does the trace.
    Progress progress(err, err.isConsole() && !out.isConsole() && !options.trace);
    // The count costs a driver call, so it is made only when the progress line can be drawn. If it
    // fails the total stays 0 and the line leaves it out.
    if (progress.enabled()) {
        int32_t total = 0;
        if (session.recordCount(total)) progress.total(total);
    }
    std::vector<Column> columns;
    for (const Field& field : session.fields()) columns.push_back(Column{field.name, IsNumeric(field.valueType)});
    std::unique_ptr<RowWriter> writer = MakeRowWriter(options.format, out);
    writer->begin(columns);

    Failure failure;
    std::vector<Cell> cells;
    long long rows = 0;
    // The first read is of kind 1, later ones of kind 2. With --limit 0 the end status takes the
    // place of a read: no record is read, yet the writer still gets its begin and end.
    int32_t status = options.limit == 0 ? host::DbErrEndOfRowset : session.read(1, failure);
    while (status == host::DbSuccess) {
        if (!session.cells(cells, failure)) break;
        writer->row(cells);
        progress.tick(++rows);
        // A broken output ends the walk but sets no failure here; the exit status for it comes
        // from Finish.
        if (out.failed()) break;
        // Tested before the next read: with --limit 2 the loop makes two reads, not a third whose
        // row would be thrown away.
        if (options.limit >= 0 && rows >= options.limit) break;
        status = session.read(2, failure);
    }
    progress.clear();
    writer->end();
    if (failure.exit != ExitSuccess) {
        // Rows still buffered go out first, so the failure's text follows them when both streams
        // end in one place.
        out.flush();
        PrintFailure(err, failure);
        return failure.exit;
    }
    return ExitSuccess;
}

// The order of the declarations matters: locals are destroyed in reverse, so the session and the
// calls go first, then the interposer and the tracer, and the DLL object they depend on last. All
// are gone before main calls CoUninitialize.
ExitCode Run(const Options& options, StdStream& out, StdStream& err)
{
    std::unique_ptr<DriverDll> dll(options.driver.empty() ? new DriverDll() : new DriverDll(options.driver.c_str()));
    if (!dll->loaded()) {
        err.write(L"odoquery: the driver could not be loaded: " + FromUtf8(dll->problem()) + L"\n");
        return ExitDriverMissing;
    }

    // The trace is the driver's own, switched on for this process before its
    // first DbInitialize.
    Tracer tracer(err);
    if (options.trace) {
        err.follow(out);
        std::wstring problem;
        if (!tracer.start(problem)) {
            err.write(L"odoquery: " + problem + L"\n");
            return ExitInternal;
        }
    }
    Interposer interposer;
    if (options.check) {
        CLSID classId;
        std::wstring problem;
        // A ProgID that does not resolve, or a class without a server, does not end the run: the
        // check goes on without the logging object, and the problem text is dropped.
        if (SUCCEEDED(ClassFromProgID(options.progID, classId))) interposer.install(classId, problem);
    }
    DriverCalls calls(*dll, options.trace ? &tracer : nullptr);

    if (options.check) {
        Checker checker(calls, options, interposer.installed() ? &interposer : nullptr);
        if (interposer.installed()) interposer.listen(&checker);
        Failure failure;
        // The report comes at the end; meanwhile the walk shows progress on a console.
        Progress progress(err, err.isConsole() && !options.trace);
        const ExitCode code = checker.run(out, progress, failure);
        if (code != ExitSuccess && code != ExitCheckProblems) PrintFailure(err, failure);
        return code;
    }

    Session session(calls, options);
    Failure failure;
    if (!session.open(!options.fields, failure)) {
        session.close();
        PrintFailure(err, failure);
        if (failure.explain) err.write(ExplanationText(ExplainLogon(options.progID, nullptr)));
        return failure.exit;
    }
    const ExitCode code = options.fields ? PrintFields(session, options, out) : PrintRows(session, options, out, err);
    session.close();
    return code;
}

// Standard output written to its end; a write that failed says so, and turns
// success into its own status.
ExitCode Finish(StdStream& out, StdStream& err, ExitCode code)
{
    if (!out.flush()) {
        err.write(L"odoquery: the output could not be written: " + SystemErrorText(out.error()) + L" (error " +
                  std::to_wstring(out.error()) + L")\n");
        // A status that already tells of something else, such as ExitQueryFailed or
        // ExitCheckProblems, is kept.
        if (code == ExitSuccess) code = ExitOutputFailed;
    }
    err.flush();
    return code;
}

}  // namespace

// Help, versions and the trace command are answered in that order and before COM is initialised,
// so --help wins over --version.
int main()
{
    StdStream out(STD_OUTPUT_HANDLE);
    StdStream err(STD_ERROR_HANDLE);
    Options options;
    std::wstring problem;
    if (!ParseOptions(Arguments(), options, problem)) {
        err.write(L"odoquery: " + problem + L"\nTry odoquery --help.\n");
        return ExitUsage;
    }
    if (options.help) {
        out.write(HelpText());
        return Finish(out, err, ExitSuccess);
    }
    if (options.version) {
        const ExitCode code = PrintVersions(options, out);
        return Finish(out, err, code);
    }
    if (options.traceCommand != TraceCommand::None) {
        const ExitCode code = RunTraceCommand(options, out, err);
        return Finish(out, err, code);
    }
    // The host initialises COM on its thread; the driver never does.
    if (FAILED(CoInitializeEx(nullptr, options.mta ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED))) {
        err.write(L"odoquery: COM could not be initialised\n");
        return ExitInternal;
    }
    ExitCode code = ExitInternal;
    // Unwinding destroys Run's locals before the handler runs, so the interfaces they hold are
    // released before CoUninitialize on this path too.
    try {
        code = Run(options, out, err);
    } catch (const std::bad_alloc&) {
        err.write(L"odoquery: out of memory\n");
        code = ExitInternal;
    }
    CoUninitialize();
    return Finish(out, err, code);
}
