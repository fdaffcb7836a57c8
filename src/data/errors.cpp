/*
 * Turns result codes into fixed upper-case texts and formats a Result as the one-line report that
 * the dump file and the front ends show.
 */
#include "data/errors.h"

#include <cstring>

namespace qv::data {

// kOk gives "", so a success's text stays empty. Any code not listed, such as 1, falls to "FILE
// ERROR".
std::string_view errorText(int code) {
    switch (code) {
    case kOk: return "";
    case kFileNotFound: return "FILE NOT FOUND";
    case kAccessDenied: return "ACCESS DENIED";
    case kDataFileMismatch: return "DATA FILE DOES NOT MATCH PROGRAM";
    case kRecordNotAvailable: return "RECORD NOT AVAILABLE";
    case kRecordNotFound: return "RECORD NOT FOUND";
    case kInvalidDataFile: return "INVALID DATA FILE";
    case kFileNotOpen: return "FILE NOT OPEN";
    case kInvalidKeyFile: return "INVALID KEY FILE";
    case kDuplicateKey: return "CREATES DUPLICATE KEY";
    case kInvalidKeyDeclaration: return "INVALID KEY DECLARATION";
    case kKeyFileMustBeRebuilt: return "KEY FILE MUST BE REBUILT";
    case kInvalidRecordDeclaration: return "INVALID RECORD DECLARATION";
    case kInvalidMemoFile: return "INVALID MEMO FILE";
    case kFileOpenedReadOnly: return "FILE OPENED READ-ONLY";
    case kDiskError: return "DISK ERROR";
    case kDamagedFile: return "DAMAGED FILE";
    case kEndedWhileWaiting: return "PROGRAM ENDED WHILE WAITING";
    default: return "FILE ERROR";
    }
}

// Code 91 with osError 5 gives text + " (error 91, system error 5: " + strerror(5) + ")". With
// osError 0, only " (error 91)" is added, and no newline.
std::string formatReport(const Result& r) {
    std::string s = r.text;
    s += " (error " + std::to_string(r.code);
    if (r.osError != 0) {
        s += ", system error " + std::to_string(r.osError) + ": ";
        s += std::strerror(r.osError);
    }
    s += ")";
    return s;
}


}  // namespace qv::data
