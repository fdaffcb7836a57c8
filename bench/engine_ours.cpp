// Our record files through the record-file services, used as the program
// uses them: the problem log's record buffer, its keys and its memo.
#include <cstring>
#include <stdexcept>

#include "base/clock.h"
#include "bench/engine.h"
#include "data/checker.h"
#include "data/record_file.h"

namespace qvbench {
namespace {

using qv::data::QVLRecord;

// Reads name the fields the caller takes from them while it lives.
class Naming {
public:
    using MemoRead = qv::data::RecordFile::MemoRead;
    // Limits what the log's reads decode to the named fields and memo mode. The destructor
    // restores whole reads, even when the caller returns early. Copies are deleted so readWhole
    // runs once per scope, and the log must outlive the object.
    Naming(qv::data::QvLogFile& log, std::initializer_list<std::string_view> fields,
           MemoRead memo = MemoRead::None)
        : log_(log) {
        log_.readOnly(fields, memo);
    }
    ~Naming() { log_.readWhole(); }
    Naming(const Naming&) = delete;
    Naming& operator=(const Naming&) = delete;

private:
    qv::data::QvLogFile& log_;
};

class OursEngine final : public Engine {
public:
    explicit OursEngine(bool lockedReads)
        : clock_(qv::dayNumber({2024, 6, 28}), 1), lockedReads_(lockedReads) {}

    void create(const std::string& dir) override {
        std::string message;
        // A failure is thrown with the file services' message. On success the new files are opened
        // as a station at once.
        if (!qv::data::createFiles(QVLRecord::decl(), dir, &message)) throw std::runtime_error(message);
        open(dir);
    }

    void open(const std::string& dir) override {
        // Each open builds a new log object; locked reads are set before share() joins the files.
        log_ = std::make_unique<qv::data::QvLogFile>(dir, clock_);
        log_->setLockedReads(lockedReads_);
        log_->share();
        check("share");
    }

    void add(const Problem& p) override {
        fill(p);
        log_->add();
        check("add");
    }

    // add takes no id, so the record goes wherever the file's add places it.
    void restore(const Problem& p, std::uint32_t) override { add(p); }

    void fill(const Problem& p) {
        // Clearing first means fields not set here, and memo lines past the end of the memo, do
        // not keep the previous record's values.
        log_->clear();
        QVLRecord& r = log_->rec;
        r.Number = p.number;
        r.Status = std::string_view(&p.status, 1);
        r.Priority = p.priority;
        r.CloseDate = p.closeDate;
        r.OpenDate = p.openDate;
        r.TimeOpened = p.timeOpened;
        r.AssignTo = p.assignTo;
        r.UserReporting = p.userReporting;
        r.Dept = p.dept;
        r.Description = p.description;
        r.ReqdCompDate = p.reqdCompDate;
        for (std::size_t l = 0; l * 76 < p.memo.size() && l < r.ProblemLine.size(); ++l)
            r.ProblemLine[l] = std::string_view(p.memo).substr(l * 76, 76);
    }

    void rebuild() override {
        log_->build();
        check("build");
    }

    std::uint64_t scanByDept() override {
        std::uint64_t sum = 0;
        // A scan names what it reads: the number and the memo's text.
        log_->readOnly({"Number"}, qv::data::RecordFile::MemoRead::Text);
        // set positions before the first entry in department order; each next reads one record,
        // until a nonzero error ends the walk.
        log_->set(QVLRecord::DeptKey);
        for (;;) {
            log_->next();
            if (log_->errorCode() != 0) break;
            sum = fold(sum, static_cast<std::uint64_t>(log_->rec.Number));
            sum = fold(sum, log_->memoText().size());
        }
        // The fields were limited with readOnly rather than Naming, so whole reads are restored by
        // hand here.
        log_->readWhole();
        return sum;
    }

    // The seeks and the pages read the number of each record they reach,
    // as the others do (SQLite selects it, LMDB unpacks it in place): they
    // name it, and decode nothing else of the record.
    std::int32_t seekDept(const std::string& prefix) override {
        Naming only(*log_, {"Number"});
        log_->rec.Dept = prefix;
        // setAt positions at the prefix in the department key; the next call reads the first
        // record at or after it, and a nonzero error gives 0.
        log_->setAt(QVLRecord::DeptKey);
        log_->next();
        return log_->errorCode() == 0 ? log_->rec.Number : 0;
    }

    bool seekNumber(std::int32_t number) override {
        Naming only(*log_, {"Number"});
        log_->rec.Number = number;
        log_->get(QVLRecord::NumberKey);
        return log_->errorCode() == 0;
    }

    std::uint64_t page(const std::string& dept, std::uint32_t id) override {
        Naming only(*log_, {"Number"});
        log_->rec.Dept = dept;
        // With the record id, the position is (dept, id), so the first next returns that record,
        // or the one after it.
        log_->setAt(QVLRecord::DeptKey, id);
        std::uint64_t sum = 0;
        for (int n = 0; n < 7; ++n) {
            log_->next();
            if (log_->errorCode() != 0) break;
            sum = fold(sum, static_cast<std::uint64_t>(log_->rec.Number));
        }
        return sum;
    }

    // W8's readers take what shows one version: the number, the department,
    // the description and the memo's text, as the others read them.
    void readPage(Order order, const Problem& at, std::uint32_t id, std::vector<Seen>& out) override {
        Naming only(*log_, {"Number", "Dept", "Description"}, Naming::MemoRead::Text);
        QVLRecord& r = log_->rec;
        qv::data::Key key = QVLRecord::NumberKey;
        // Only the chosen key's field is set from `at`; setAt then uses it together with the id.
        switch (order) {
        case Order::kNumber: r.Number = at.number; key = QVLRecord::NumberKey; break;
        case Order::kDept: r.Dept = at.dept; key = QVLRecord::DeptKey; break;
        case Order::kAssignTo: r.AssignTo = at.assignTo; key = QVLRecord::AssignToKey; break;
        case Order::kOpenDate: r.OpenDate = at.openDate; key = QVLRecord::OpenDateKey; break;
        case Order::kCount: break;
        }
        log_->setAt(key, id);
        out.resize(7);
        std::size_t n = 0;
        for (; n < 7; ++n) {
            log_->next();
            if (log_->errorCode() != 0) break;
            seen(out[n]);
        }
        // `out` is first sized to 7 and then trimmed to the records actually read.
        out.resize(n);
    }

    bool readNumber(std::int32_t number, Seen& out) override {
        Naming only(*log_, {"Number", "Dept", "Description"}, Naming::MemoRead::Text);
        log_->rec.Number = number;
        log_->get(QVLRecord::NumberKey);
        if (log_->errorCode() != 0) return false;
        seen(out);
        return true;
    }

    bool rewriteVersion(std::int32_t number, const std::string& dept, const std::string& description,
                        const std::string& memo) override {
        if (!holdByNumber(number)) return false;
        QVLRecord& r = log_->rec;
        r.Dept = dept;
        r.Description = description;
        // Every line is rewritten, and lines past the new memo are emptied, so a shorter memo
        // leaves no old text. All three changes go in one put.
        for (std::size_t l = 0; l < r.ProblemLine.size(); ++l)
            r.ProblemLine[l] = l * 76 < memo.size() ? std::string_view(memo).substr(l * 76, 76) : "";
        log_->put();
        check("put");
        return true;
    }

    bool rewriteDescription(std::int32_t number, const std::string& text) override {
        if (!holdByNumber(number)) return false;
        log_->rec.Description = text;
        log_->put();
        check("put");
        return true;
    }

    bool rewriteDept(std::int32_t number, const std::string& dept) override {
        if (!holdByNumber(number)) return false;
        log_->rec.Dept = dept;
        log_->put();
        check("put");
        return true;
    }

    bool remove(std::int32_t number) override {
        if (!holdByNumber(number)) return false;
        log_->remove();
        check("delete");
        return true;
    }

    void close() override {
        if (log_) log_->close();
        log_.reset();
    }

private:
    void check(const char* what) {
        // A nonzero error code is thrown with the log's error text.
        if (log_->errorCode() != 0)
            throw std::runtime_error(std::string(what) + ": " + log_->error());
    }

    // Reads the record with its number, holding it, as an update form's write
    // step does before it rewrites or deletes.
    bool holdByNumber(std::int32_t number) {
        log_->rec.Number = number;
        // The hold is taken before get, so the read itself holds the record. When the number is
        // missing the hold is released, and none stays on.
        log_->hold();
        log_->get(QVLRecord::NumberKey);
        if (log_->errorCode() == 0) return true;
        log_->release();
        return false;
    }

    void seen(Seen& s) const {
        const QVLRecord& r = log_->rec;
        s.number = r.Number;
        // Copies out of the record buffer, which the next read overwrites.
        s.dept.assign(r.Dept.view());
        s.description.assign(r.Description.view());
        s.memo.assign(log_->memoText());
    }

    qv::FixedClock clock_;
    bool lockedReads_;
    std::unique_ptr<qv::data::QvLogFile> log_;
};

}  // namespace

std::unique_ptr<Engine> makeOursEngine(bool lockedReads) {
    return std::make_unique<OursEngine>(lockedReads);
}

}  // namespace qvbench
