// Result codes of the record-file services and the end-of-program report.
//
// Every record operation leaves an error code and text: 0 and "" after
// success. Failures the services cannot recover from (a damaged file, a disk
// error, a file that disagrees with its declaration) are not left for the
// caller to test: they are reported through a FatalHandler, whose default
// prints the report and ends the program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qv::data {

enum ErrorCode : int {
    kOk = 0,
    kFileNotFound = 2,
    kAccessDenied = 5,
    kDataFileMismatch = 27,        // attribute 0x10 set, or a key entry length differs
    kRecordNotAvailable = 33,      // no record left, none current, or held by another station
    kRecordNotFound = 35,
    kInvalidDataFile = 36,
    kFileNotOpen = 37,
    kInvalidKeyFile = 38,
    kDuplicateKey = 40,
    kInvalidKeyDeclaration = 42,
    kKeyFileMustBeRebuilt = 46,
    kInvalidRecordDeclaration = 47,
    kInvalidMemoFile = 60,
    kFileOpenedReadOnly = 67,
    kDiskError = 90,               // an operating-system read or write failed
    kDamagedFile = 91,             // a file's structure is broken beyond what a rebuild mends
    kEndedWhileWaiting = 92,       // the operator ended the program while a read waited for a hold
};

// The text of a code: "RECORD NOT FOUND" for 35; "" for 0.
std::string_view errorText(int code);

// What ends the program: shown on the screen or stderr and kept in the dump
// file QVDUMP.TXT of the data folder.
struct FatalReport {
    std::string message;   // e.g. "QVLOG.K03: KEY FILE NODE 17 IS DAMAGED"
    int code = 0;          // one of the codes above
    int osError = 0;       // errno of the failing call, 0 if none
    std::string file;      // the file concerned, without folder
};

// Called after the dump file has been written. The default prints the report
// on stderr and ends the process with status 3. An application sets its own
// to restore the screen first; a handler that returns lets the operation fail
// with the report's code (tests use this).
using FatalHandler = std::function<void(const FatalReport&)>;
void defaultFatalHandler(const FatalReport& report);

// The report as the dump file and stderr show it (one line, no newline).
std::string formatReport(const FatalReport& report);

}  // namespace qv::data
