/*
 * Turns the words of the command line into one Options record, or into a problem text that says
 * why they make none. A first word "trace" sends the line to ParseTraceCommand, which has a
 * grammar of its own. Otherwise ParseOptions walks the words once, fetching option values through
 * TakeValue and the row limit through ParseLimit, and then tests what the options need of one
 * another. Nothing here loads the driver or prints: the caller acts on the record, or shows the
 * problem. HelpText tells the same grammar in words.
 */
#include "host/odoquery/options.h"

#include <cwchar>

namespace odoquery {
namespace {

// "--name=value" or "--name value"; false when the value is missing.
bool TakeValue(const std::vector<std::wstring>& arguments, size_t& i, const std::wstring& inline_, bool hasInline,
               std::wstring& value)
{
    // An inline value counts even when it is empty: "--lang=" gives an empty string, not a missing
    // value.
    if (hasInline) {
        value = inline_;
        return true;
    }
    if (i + 1 >= arguments.size()) return false;
    // Moving i makes the caller's loop step over the value as well: in "--limit 5 X" it goes from
    // 0 to 1 here, and the loop continues at 2 with X. The next word is taken whatever it looks
    // like, leading dashes included.
    value = arguments[++i];
    return true;
}

// Takes decimal digits alone, so a sign, a space or an empty text is refused, and the -1 that
// means every row cannot be typed. For "250" n runs through 2, 25 and 250; limit is written only
// on success.
bool ParseLimit(const std::wstring& text, long long& limit)
{
    // Eighteen digits give at most 999,999,999,999,999,999, which a long long holds, so the sum
    // below cannot overflow.
    if (text.empty() || text.size() > 18) return false;
    long long n = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        n = n * 10 + (c - L'0');
    }
    limit = n;
    return true;
}

// odoquery trace on [FILE] [--values] | off | status
bool ParseTraceCommand(const std::vector<std::wstring>& arguments, Options& options, std::wstring& problem)
{
    const std::wstring usage = L"odoquery trace on [FILE] [--values], odoquery trace off, odoquery trace status";
    if (arguments.size() < 2) {
        problem = L"trace needs on, off or status (" + usage + L")";
        return false;
    }
    // The word at 0 is "trace" itself, so the verb stands at 1 and what belongs to it begins at 2.
    const std::wstring& verb = arguments[1];
    if (verb == L"on") {
        options.traceCommand = TraceCommand::On;
        // FILE and --values may come in either order. A word with one leading dash is still taken
        // as the file name; two dashes mark an option.
        for (size_t i = 2; i < arguments.size(); ++i) {
            if (arguments[i] == L"--values") {
                options.traceValues = true;
            } else if (arguments[i].size() > 1 && arguments[i][0] == L'-' && arguments[i][1] == L'-') {
                problem = L"trace on takes --values alone, not " + arguments[i] + L" (" + usage + L")";
                return false;
            } else if (options.traceFile.empty()) {
                options.traceFile = arguments[i];
            } else {
                problem = L"trace on takes one FILE (" + usage + L")";
                return false;
            }
        }
        return true;
    }
    if (verb == L"off" || verb == L"status") {
        options.traceCommand = verb == L"off" ? TraceCommand::Off : TraceCommand::Status;
        if (arguments.size() == 2) return true;
        problem = L"trace " + verb + L" takes nothing more (" + usage + L")";
        return false;
    }
    problem = L"trace needs on, off or status, not '" + verb + L"' (" + usage + L")";
    return false;
}

}  // namespace

// The walk stops at the first wrong word. Rules that involve several options wait until it is
// over, since options and ProgID may come in any order. On false the record may be half filled and
// is not to be used.
bool ParseOptions(const std::vector<std::wstring>& arguments, Options& options, std::wstring& problem)
{
    options = Options();
    // Only the first word counts: after an option, "trace" is read as a ProgID.
    if (!arguments.empty() && arguments[0] == L"trace") return ParseTraceCommand(arguments, options, problem);
    bool checkGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::wstring& argument = arguments[i];
        // The short forms of help that Windows and Unix users type.
        if (argument == L"-h" || argument == L"/?") {
            // Help does not end the walk: a wrong word after it still fails the line.
            options.help = true;
            continue;
        }
        // A word without two leading dashes is the ProgID, unless it starts with a single dash. A
        // CLSID in braces comes this way too.
        if (argument.size() < 2 || argument[0] != L'-' || argument[1] != L'-') {
            if (argument.size() > 1 && argument[0] == L'-') {
                problem = L"unknown option " + argument;
                return false;
            }
            if (!options.progID.empty()) {
                problem = L"more than one ProgID: " + options.progID + L" and " + argument;
                return false;
            }
            options.progID = argument;
            continue;
        }
        // "--format=csv" splits at index 8 into "--format" and "csv". Without an equals sign find
        // gives npos, and substr then returns the whole word. The first equals sign alone splits,
        // so a path after it may hold others.
        const size_t equals = argument.find(L'=');
        const std::wstring name = argument.substr(0, equals);
        const bool hasInline = equals != std::wstring::npos;
        const std::wstring inline_ = hasInline ? argument.substr(equals + 1) : std::wstring();
        // A new option with a value must be named here as well as in the chain below; otherwise
        // the word after it is read as the ProgID.
        const bool takesValue = name == L"--format" || name == L"--limit" || name == L"--lang" || name == L"--driver";
        if (hasInline && !takesValue) {
            problem = name + L" takes no value";
            return false;
        }
        std::wstring value;
        if (takesValue && !TakeValue(arguments, i, inline_, hasInline, value)) {
            problem = name + L" needs a value";
            return false;
        }
        if (name == L"--help") {
            options.help = true;
        } else if (name == L"--version") {
            options.version = true;
        } else if (name == L"--fields") {
            options.fields = true;
        } else if (name == L"--attach") {
            options.attach = true;
        } else if (name == L"--check") {
            options.check = checkGiven = true;
        } else if (name == L"--trace") {
            options.trace = true;
        } else if (name == L"--mta") {
            options.mta = true;
        } else if (name == L"--format") {
            // Compared exactly as typed: "CSV" is an unknown format.
            if (value == L"table") {
                options.format = Format::Table;
            } else if (value == L"csv") {
                options.format = Format::Csv;
            } else if (value == L"json") {
                options.format = Format::Json;
            } else {
                problem = L"unknown format '" + value + L"' (table, csv or json)";
                return false;
            }
        } else if (name == L"--limit") {
            if (!ParseLimit(value, options.limit)) {
                problem = L"--limit needs a whole number of rows, not '" + value + L"'";
                return false;
            }
        } else if (name == L"--lang") {
            options.language = value;
        } else if (name == L"--driver") {
            // An empty path in the record means the default driver, so "--driver=" is refused
            // rather than quietly read as no choice.
            if (value.empty()) {
                problem = L"--driver needs a path";
                return false;
            }
            options.driver = value;
        } else {
            problem = L"unknown option " + name;
            return false;
        }
    }
    // Leaves before the conflict tests too: "--help --check --fields" is a good line.
    if (options.help || options.version) return true;
    if (options.progID.empty()) {
        problem = L"no ProgID given";
        return false;
    }
    if (checkGiven && options.fields) {
        problem = L"--check and --fields do not go together";
        return false;
    }
    // Table is the default and stands for the report here, so csv is the one form to refuse.
    if (checkGiven && options.format == Format::Csv) {
        problem = L"--check writes a report or JSON lines (--format json), not csv";
        return false;
    }
    return true;
}

// A string literal, valid for the whole run and not to be freed. It repeats by hand the options
// that ParseOptions knows and the exit statuses, so a change to either belongs here too.
const wchar_t* HelpText()
{
    return L"usage: odoquery [options] PROGID\n"
           L"       odoquery trace on [FILE] [--values] | off | status\n"
           L"\n"
           L"Loads ovdb_odo.dll, logs on to the data object PROGID (a ProgID, or a CLSID in\n"
           L"braces) as a report's query engine does, and prints its rows.\n"
           L"\n"
           L"odoquery trace switches the driver's own trace on or off for the current user\n"
           L"(HKEY_CURRENT_USER\\Software\\ovdb_odo), in every host, and shows the switch:\n"
           L"the trace goes to FILE (default %TEMP%\\ovdb_odo_trace.log), with cell values and\n"
           L"bookmarks only with --values. A host reads it at its driver's first\n"
           L"DbInitialize.\n"
           L"\n"
           L"options:\n"
           L"  --format table|csv|json  the form of the rows (default table):\n"
           L"                           table  aligned columns, NULL for a null value;\n"
           L"                           csv    RFC 4180: a header row, CRLF line ends, fields\n"
           L"                                  with a comma, quote, CR or LF quoted;\n"
           L"                           json   one object per line, field name to value;\n"
           L"                                  null for NULL and EMPTY.\n"
           L"                           Dates are ISO 8601 (2024-03-01T09:30:00), byte arrays\n"
           L"                           lower-case hexadecimal, numbers with a decimal point.\n"
           L"  --fields                 print the field list (name, value type, size) instead\n"
           L"  --limit N                stop after N rows\n"
           L"  --lang NAME              the RFC 1766 language of the driver's texts (de-DE)\n"
           L"  --attach                 make the object here and hand it to DbAttachToRowset\n"
           L"                           instead of logging on\n"
           L"  --check                  check the object against the driver's contract: a\n"
           L"                           report, or JSON lines with --format json\n"
           L"  --trace                  print the driver's own trace (stderr): every driver\n"
           L"                           call and every call the driver makes on the object,\n"
           L"                           with results and times\n"
           L"  --mta                    run the host thread in the multithreaded apartment\n"
           L"                           (default: a single-threaded one)\n"
           L"  --driver PATH            the driver to load (default: the one beside odoquery)\n"
           L"  --version                the versions of odoquery and of the driver it loads\n"
           L"  --help, -h, /?           this text\n"
           L"\n"
           L"exit status:\n"
           L"  0  success; with --check: the object is clean\n"
           L"  1  --check found problems\n"
           L"  2  the command line is wrong\n"
           L"  3  the driver could not be loaded or initialised\n"
           L"  4  the logon failed, or the object for --attach could not be made or attached\n"
           L"  5  the table list, the field list, the query or a read failed\n"
           L"  6  the output could not be written\n"
           L"  7  COM could not be initialised, odoquery ran out of memory, or the trace's\n"
           L"     switch could not be written\n";
}

}  // namespace odoquery
