// The record-file services: one object per open data file of a station, with
// its record buffer, its current record, its position in a key order, its
// hold and its last error.
//
// Every record operation returns its outcome, a Result (errors.h): code 0
// and "" after success. The file keeps the last one (result(), errorCode(),
// error()) until its next operation. The codes a caller tests are
// 33 RECORD NOT AVAILABLE, 35 RECORD NOT FOUND, 40 CREATES DUPLICATE KEY and
// 46 KEY FILE MUST BE REBUILT. A failure of the files (damage, a disk fault)
// is returned the same way, naming the file and the system's error; the
// file also keeps the first such failure until a front end takes it
// (takeFault()), so that one that looks after a run of operations (a page
// filled, a request served) still learns of it. Nothing here ends the
// process or shows anything.
//
// Several stations (processes, or several objects in one process) may work on
// one folder at once; each object opens the files itself, so objects in one
// process behave exactly like separate stations.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "data/declarations.h"
#include "data/errors.h"
#include "data/record_codec.h"
#include "data/records.h"

namespace qv::data {

class FileEngine;    // the open files, caches and locks (file_engine.h)
struct StoreFailure;  // a failure of the files (os_file.h)

// A record buffer as the file stores it: the record's bytes followed by the
// whole memo's (none for a file without memo). Two images are equal exactly
// when record and memo are equal byte for byte.
using RecordImage = std::vector<std::uint8_t>;

class RecordFile {
public:
    // `buffer` is the record buffer the file reads into and writes from, of
    // the declaration's type (DataFile below supplies it). `folder` is the
    // data folder; the clock gives the change stamps.
    RecordFile(const FileDecl& decl, void* buffer, std::string folder, const Clock& clock);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // ---- settings
    // How long a read with hold waits for another station's hold before it
    // takes the record over (60 s in the program).
    void setHoldLimit(std::chrono::milliseconds limit);
    // For tests: told of each failure of the files as it is met, before the
    // operation returns it. It only watches.
    void setFailureWatch(std::function<void(const Result&)> watch) { failureWatch_ = std::move(watch); }
    // Called with one line each time the file is repaired on the spot: a
    // change that another station left unfinished (it stopped in the middle)
    // or damage that a repair mends, put in order and the key files rebuilt
    // before the operation goes on. It must not use this file. (The library
    // itself writes nowhere; a program says where such lines go.)
    void setRepairWatch(std::function<void(const std::string&)> watch);
    // Called about every 100 ms while a read waits for another station's
    // hold; it returns whether to go on waiting. When it returns false the
    // read stops waiting and fails with 92 (the operator ended the program),
    // the buffer unchanged and nothing held.
    void setHoldWaitHook(std::function<bool()> hook);
    // Makes every read take the shared header lock, as files on a network
    // filesystem do on their own (takes effect at the next opening).
    void setLockedReads(bool on);
    // For tests of failing disks: called before every write to the file's
    // data, key and memo files (and a rebuild's work files), and before
    // every reservation of space a change makes first; a non-zero
    // result fails that write with that errno (os_file.h).
    void setWriteFault(std::function<int()> fault);
    // Called after each add, put and remove that succeeded, with the record
    // as written and the record it replaced (each a record buffer; the
    // written one null for a remove, the replaced one null for an add): what
    // this station knows it wrote.
    enum class Write { Add, Change, Delete, Rebuild, Lost };
    using WriteWatch = std::function<void(Write, const void* written, const void* replaced)>;
    void setWriteWatch(WriteWatch watch) { writeWatch_ = std::move(watch); }
    // The change log records each add, put and remove once everything but
    // the header that ends it is on disk, while the data file's header lock
    // is still held, so that what it records is in the order of the file's
    // changes: the header's change counter before and after, and the record
    // and memo before and after as images (null before an add and after a
    // remove). It must not use this file. A change whose entry cannot be
    // kept is taken back and fails; a change that fails after its entry was
    // kept has the entry withdrawn. Before the change's first write,
    // `makeRoom` makes sure the entry will have space (0 or an errno, which
    // refuses the change). A rebuild of the key files (build) is reported
    // too, as Rebuild of record 0 without images: it moves the counter on as
    // a change does (an entry that cannot be kept leaves a gap).
    // A salvage reports its rebuild so, then each record it could not keep
    // as Lost, without images, both counters the rebuild's after (an entry
    // not kept leaves the loss untold in the history, but the salvage names
    // it). (WriteWatch sees Add, Change and Delete only.)
    struct Change {
        Write op;
        RecordNumber record;
        std::uint16_t counterBefore, counterAfter;
        const RecordImage* before;
        const RecordImage* after;
    };
    struct Logged {
        int error = 0;                      // errno when the entry could not be kept
        std::function<bool()> withdraw;     // takes the entry back; false when that failed
    };
    struct ChangeLog {
        std::function<int()> makeRoom;
        std::function<Logged(const Change&)> record;
    };
    void setChangeLog(ChangeLog log) { changeLog_ = std::move(log); }

    const FileDecl& decl() const { return decl_; }
    const std::string& folder() const { return folder_; }
    std::string dataPath() const;
    bool isOpen() const;

    // ---- opening and closing
    // Opens the data file, its key files and memo file for shared use.
    // Errors: 2 FILE NOT FOUND, 27, 36, 42 (a data file's key descriptor or a
    // sound key file header disagrees with the declaration), 46 (a key file
    // missing, cut short or with a header that makes no sense, or the key
    // files left half-changed by a station that died), 47, 60,
    // 67 FILE OPENED READ-ONLY (open, but only for reading).
    const Result& share() { shareFiles(); return result_; }
    const Result& close() { closeFiles(); return result_; }
    // Rewrites all key files of the file from its records (file closed or
    // open). Other stations wait while it runs. With `wholeMemos` it first
    // follows every memo chain: one that leads past the end of the memo file
    // fails the build as a damaged file (a salvage takes it on).
    const Result& build(bool wholeMemos = false) { buildKeys(wholeMemos); return result_; }
    // The same for a data file that lost records: cut short, or with slots
    // the header counts that hold no record (which build() and every other
    // operation refuse as damage). Every whole record is kept; each slot
    // that held none becomes a deleted one. The numbers of those records,
    // and of the records kept whose memo had to be ended early (its chain
    // led out of the memo file or into another's); both empty on failure.
    struct Salvage {
        std::vector<RecordNumber> lost, memoCut;
    };
    Salvage salvage();

    // ---- the record buffer
    // The buffer itself, of the declaration's type.
    void* buffer() { return buffer_; }
    const void* buffer() const { return buffer_; }
    void clear(Fill fill = Fill::Blank);
    // The same, but the field (one of the declaration's) keeps its value.
    void clearBut(const FieldDecl& kept, Fill fill = Fill::Blank);
    // The buffer's record and memo as an image, and back (record_image.cpp).
    RecordImage image() const;
    void setImage(const RecordImage& image);

    // ---- the parts of a record that reads fill
    // Every read fills the whole record buffer, memo included, unless the
    // caller names the fields it needs (a scan, a list's columns): reads
    // then decode only those fields into the buffer, the others keeping
    // what they held, and take the memo as `memo` says: into the buffer's
    // memo lines, only its text (memoText()), or not at all. A read with
    // hold always fills the whole buffer; a put after a read that did not
    // is refused (33 RECORD NOT AVAILABLE): it would write back fields the
    // read left alone.
    enum class MemoRead { Lines, Text, None };
    // False, changing nothing, when a name is none of the declaration's
    // fields (any letter case).
    bool readOnly(std::initializer_list<std::string_view> fields, MemoRead memo = MemoRead::None);
    // Back to filling the whole buffer.
    void readWhole();

    // ---- reading in key order
    // start (or end) of the key order
    const Result& set(Key key) { setPosition(key, 0, 0); return result_; }
    // first record at or after the buffer's key value
    const Result& setAt(Key key) { setPosition(key, 1, 0); return result_; }
    // that value and record number
    const Result& setAt(Key key, RecordNumber pointer) { setPosition(key, 2, pointer); return result_; }
    const Result& next() { readInOrder(+1); return result_; }
    const Result& previous() { readInOrder(-1); return result_; }
    bool eof() const { return eof_; }
    bool bof() const { return bof_; }
    const Result& skip(int count) { skipRecords(count); return result_; }

    // ---- reading one record
    // 0 reads nothing and leaves no current record
    const Result& get(RecordNumber number) { getRecord(number); return result_; }
    // first record whose key equals the buffer's
    const Result& get(Key key) { getByKey(key); return result_; }
    RecordNumber pointer() const { return current_; }
    // The length of the memo text of the record the last read brought into
    // the buffer, up to its last non-blank character (0 for none); it does
    // not follow later changes to the buffer.
    std::size_t memoTextRead() const { return memoTextRead_; }
    // That memo text itself, as the last read found it (empty when the read
    // did not take the memo); valid until the next operation.
    std::string_view memoText() const;

    // ---- holds and writes
    // the next get/next/previous holds the record it reads
    const Result& hold() { holdNextRead(); return result_; }
    const Result& release() { releaseHold(); return result_; }
    const Result& add() { addRecord(false); return result_; }
    // An add that reserves the record's number for a form: the record is
    // marked as being filled in by this station (in the same change, so no
    // other station sees it unmarked) until endReservation(), closing, or
    // the station's end, however it ends. Marks lost while the file was
    // closed are taken again when it is opened.
    const Result& addReserved() { addRecord(true); return result_; }
    void endReservation();
    // Whether another running station marks record n as reserved.
    bool reservedElsewhere(RecordNumber n);
    const Result& put() { putRecord(); return result_; }
    // delete the current record
    const Result& remove() { removeRecord(); return result_; }
    bool duplicate(Key key);

    // ---- errors
    // The last operation's outcome; its text and code.
    const Result& result() const { return result_; }
    const std::string& error() const { return result_.text; }
    int errorCode() const { return result_.code; }
    // The first failure of the files (Result::fault()) met since the last
    // takeFault(), if any; taking it clears it. A front end that tells its
    // user of failures after a run of operations takes it there (the
    // terminal before it waits for a key, the web once a request is
    // served); one that told the user of an operation's failure itself takes
    // it so that it is not told twice.
    const std::optional<Result>& fault() const { return fault_; }
    std::optional<Result> takeFault();
    // After a failed add, put or remove: whether the change may be in the
    // files after all (a write failed midway and taking back what was
    // written failed too). False after every other failure: nothing of it
    // was written. The record's number where known.
    bool mayHaveLanded() const { return mayHaveLanded_; }
    RecordNumber mayHaveLandedAt() const { return mayHaveLandedAt_; }

    // ---- for tools and tests
    RecordNumber slotCount();            // highest record number ever written
    std::uint32_t recordCount();         // active records
    RecordNumber heldRecord() const { return held_; }

private:
    // Runs the work of one operation on the files (record_file_guard.h). A
    // failure of the files is kept in the dump file and left as the
    // operation's result (and as the file's fault); `cleanup` runs before
    // that. False when the work failed.
    template <class Work, class Cleanup>
    bool guarded(Work&& work, Cleanup&& cleanup);
    template <class Work>
    bool guarded(Work&& work);
    void reportFailure(const StoreFailure& f);
    bool readyToBuild(bool wasOpen);
    const Result& setError(int code);
    const Result& setOk();
    // The operations' work; each leaves its outcome in result_.
    void shareFiles();
    void closeFiles();
    void buildKeys(bool wholeMemos);
    void skipRecords(int count);
    void getRecord(RecordNumber number);
    void getByKey(Key key);
    void holdNextRead();
    void releaseHold();
    void putRecord();
    void removeRecord();
    bool requireOpen();
    // After a rewrite or delete of record n: reports `result`, else ends this
    // station's hold on n. True when the operation succeeded.
    bool endWriteOf(std::uint32_t n, int result);
    // Both work on the engine's scratch slot and memo.
    enum class HeldRead { Held, Gone, Ended };  // Gone: deleted meanwhile
    HeldRead holdAndReread(RecordNumber n);
    // The plan's fields and the memo as `memo` says, from the engine's
    // scratch into the buffer.
    void commitRecord(RecordNumber n, const FieldPlan& plan, MemoRead memo);
    // The same from a record buffer and memo text elsewhere (read ahead).
    void commitParts(RecordNumber n, const FieldPlan& plan, MemoRead memo, const std::uint8_t* record,
                     const std::uint8_t* memoText, std::size_t memoLength);
    // The ordered read's record when it was read ahead and nothing changed
    // since; false when it must be read.
    bool readFromAhead(int dir);
    bool keyIndex(Key key, std::size_t& k);
    void setPosition(Key key, int mode, RecordNumber pointer);
    void readInOrder(int dir);
    bool checkWritable();

    const FileDecl& decl_;
    void* buffer_;
    std::string folder_;
    const Clock& clock_;
    std::unique_ptr<FileEngine> engine_;

    void addRecord(bool reserve);
    void markReserved();

    RecordNumber current_ = 0;
    std::size_t memoTextRead_ = 0;
    const std::uint8_t* memoAt_ = nullptr;  // the memo text the last read found
    const FieldPlan wholePlan_;
    FieldPlan partPlan_;           // what readOnly named, kept for the next time it names the same
    bool readPart_ = false;        // reads fill partPlan_'s fields, else the whole record
    const FieldPlan& readPlan() const { return readPart_ ? partPlan_ : wholePlan_; }
    MemoRead memoRead_ = MemoRead::Lines;
    bool partial_ = false;        // the current record's read left parts of the buffer alone
    RecordNumber held_ = 0;
    RecordNumber reserved_ = 0;  // the record this station marks as reserved
    WriteWatch writeWatch_;
    ChangeLog changeLog_;
    // Inside a change: the report to the change log; throws the failure
    // that fails the change when the entry cannot be kept.
    Logged logChange(Write w, RecordNumber n, std::uint16_t counterWord, const RecordImage* before,
                     bool written);
    bool mayHaveLanded_ = false;
    RecordNumber mayHaveLandedAt_ = 0;
    void reportWrite(Write w, const std::uint8_t* replacedSlot);
    bool holdNext_ = false;
    bool eof_ = true;
    bool bof_ = true;
    Result result_;
    std::optional<Result> fault_;
    std::function<void(const Result&)> failureWatch_;
};

// A record file with its typed record buffer: `log.rec.Number`.
template <class Record>
class DataFile : public RecordFile {
public:
    DataFile(std::string folder, const Clock& clock)
        : RecordFile(Record::decl(), &rec, std::move(folder), clock) {}
    Record rec;
};

using QvLogFile = DataFile<QVLRecord>;
using QvDeptFile = DataFile<QVDRecord>;
using QvPriFile = DataFile<QVPRecord>;
using QvAssignFile = DataFile<QVARecord>;

}  // namespace qv::data
