// The exit statuses of odoquery, one per kind of outcome, so that scripts can
// tell a broken data object from a broken installation.
#pragma once

enum ExitCode : int {
    ExitSuccess = 0,         // rows, fields or a clean check printed
    ExitCheckProblems = 1,   // --check found the object breaking the contract
    ExitUsage = 2,           // the command line is wrong
    ExitDriverMissing = 3,   // the driver did not load, lacks an export, or DbInitialize failed
    ExitLogonFailed = 4,     // no connection: DbLogonServer failed, or the object for --attach
                             // could not be made or attached
    ExitQueryFailed = 5,     // the catalogue, the field list, the query or a read failed
    ExitOutputFailed = 6,    // standard output could not be written
    ExitInternal = 7,        // COM could not be initialised, or odoquery ran out of memory
};
