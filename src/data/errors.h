// Result codes of the record-file services and the one result type every
// record operation returns.
//
// Every record operation returns its outcome as a Result: code 0 and "" after
// success, else the code and its text. A failure the services cannot recover
// from on their own (a damaged file, a disk error, a file that disagrees with
// its declaration) is a Result too: it names the file and the system's error,
// and the data folder's dump file QVDUMP.TXT keeps it. The library never ends
// the process and never shows anything: each front end decides what such a
// failure means for its user (the terminal's stop window, the web's status
// code, a tool's exit status).
#pragma once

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

// The outcome of a record operation.
struct Result {
    int code = kOk;        // one of the codes above; 0 after success
    // "" after success; the code's text ("RECORD NOT FOUND"), or for a
    // failure of the files its report, naming the file ("QVLOG.K03: KEY
    // FILE NODE 17 IS DAMAGED").
    std::string text;
    int osError = 0;       // errno of the failing system call, 0 if none
    // For a failure of the files: the file concerned, without folder
    // ("QVLOG.K03"); "" for every other outcome.
    std::string file;

    bool ok() const { return code == kOk; }
    // A failure of the files, which the services cannot recover from on
    // their own (damage, a disk fault, a file that disagrees with its
    // declaration); the dump file keeps its report.
    bool fault() const { return !file.empty(); }
};

// The result as the dump file and the front ends show it (one line, no
// newline): "QVLOG.K03: KEY FILE NODE 17 IS DAMAGED (error 91)", with the
// system's error where there is one.
std::string formatReport(const Result& result);

}  // namespace qv::data
