// SQLite as a reference: one table, the 8 indexes, text keys compared without
// regard to case, every statement its own transaction, synchronous off; with
// the rollback journal or with the write-ahead log.
#include <sqlite3.h>

#include <array>
#include <stdexcept>

#include "bench/engine.h"

namespace qvbench {
namespace {

// One table with id INTEGER PRIMARY KEY, so id is the row id and each index entry carries it.
// NOCASE on Status, AssignTo, UserReporting and Dept makes both comparisons and index order ignore
// ASCII case. NumberKey is unique, so inserting a Number that is already present fails, and done()
// turns that failure into an exception.
constexpr const char* kSchema = R"(
CREATE TABLE problem(
  id INTEGER PRIMARY KEY,
  Number INTEGER, Status TEXT COLLATE NOCASE, Priority INTEGER,
  CloseDate INTEGER, OpenDate INTEGER, TimeOpened TEXT,
  AssignTo TEXT COLLATE NOCASE, UserReporting TEXT COLLATE NOCASE,
  Dept TEXT COLLATE NOCASE, Description TEXT, ReqdCompDate INTEGER,
  ProblemText TEXT);
CREATE UNIQUE INDEX NumberKey ON problem(Number);
CREATE INDEX OpenDateKey ON problem(OpenDate);
CREATE INDEX StatusKey ON problem(Status);
CREATE INDEX PriorityKey ON problem(Priority);
CREATE INDEX AssignToKey ON problem(AssignTo);
CREATE INDEX UserKey ON problem(UserReporting);
CREATE INDEX DeptKey ON problem(Dept);
CREATE INDEX ReqdCompDateKey ON problem(ReqdCompDate);
)";

constexpr const char* kColumns =
    "Number, Status, Priority, CloseDate, OpenDate, TimeOpened, AssignTo, UserReporting, "
    "Dept, Description, ReqdCompDate, ProblemText";

// The statements, prepared once.
enum Stmt {
    // Each value is an index into stmts_, and kStmtCount is both that array's size and the end of
    // prepare()'s loop. A new statement therefore goes before kStmtCount and needs its own case in
    // statementText().
    kInsert, kScan, kSeekDept, kSeekNumber, kPageSameDept, kPageLaterDept,
    kSetDescription, kSetDept, kDelete, kRestore, kSetVersion, kLastId, kStmtCount
};

// W8's pages: for each order, the records of one value from a row id on, and
// the records of the values after it, as W5's page in department order.
constexpr std::array<const char*, std::size_t(Order::kCount)> kOrderColumn = {
    "Number", "Dept", "AssignTo", "OpenDate"};

// The column comes from kOrderColumn, which is indexed by the Order value, so its entries must
// follow the enum's order. For Order::kDept this builds "... WHERE Dept = ?1 AND id >= ?2 ORDER BY
// Dept, id LIMIT 7". That is the first half of a page that starts at (value, row id).
std::string pageSameValue(Order o) {
    std::string c = kOrderColumn[std::size_t(o)];
    return "SELECT Number, Dept, Description, ProblemText FROM problem WHERE " + c +
           " = ?1 AND id >= ?2 ORDER BY " + c + ", id LIMIT 7";
}
// The second half of the page: rows whose value sorts after ?1. ?2 is bound to the number of rows
// the first half still left short of 7.
std::string pageLaterValues(Order o) {
    std::string c = kOrderColumn[std::size_t(o)];
    return "SELECT Number, Dept, Description, ProblemText FROM problem WHERE " + c + " > ?1 ORDER BY " +
           c + ", id LIMIT ?2";
}

// Only prepare() calls this, and its loop stops before kStmtCount, so the empty string at the end
// is never prepared. kInsert and kRestore have the same text but are separate statements. Each
// binds id explicitly: add() passes the next row id, and restore() passes a caller-given one so
// that a record can come back under its former id.
const char* statementText(Stmt s) {
    switch (s) {
    case kInsert:
        return "INSERT INTO problem(id, Number, Status, Priority, CloseDate, OpenDate, TimeOpened, "
               "AssignTo, UserReporting, Dept, Description, ReqdCompDate, ProblemText) "
               "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)";
    case kScan:
        return "SELECT Number, Status, Priority, CloseDate, OpenDate, TimeOpened, AssignTo, "
               "UserReporting, Dept, Description, ReqdCompDate, ProblemText "
               "FROM problem ORDER BY Dept, id";
    case kSeekDept:
        // The first record whose department sorts at or after the prefix under NOCASE; any
        // department starting with the prefix sorts there.
        return "SELECT Number FROM problem WHERE Dept >= ?1 ORDER BY Dept, id LIMIT 1";
    case kSeekNumber:
        return "SELECT Number, Status, Priority, CloseDate, OpenDate, TimeOpened, AssignTo, "
               "UserReporting, Dept, Description, ReqdCompDate, ProblemText "
               "FROM problem WHERE Number = ?1";
    // A page from (Dept, id) on is "Dept = ? AND id >= ?" followed by
    // "Dept > ?", both in (Dept, id) order. Each half is a seek into DeptKey
    // (which carries the row id), so the page costs two seeks and seven
    // steps; a single OR or a row-value comparison makes SQLite scan instead.
    case kPageSameDept:
        return "SELECT Number FROM problem WHERE Dept = ?1 AND id >= ?2 ORDER BY Dept, id LIMIT 7";
    case kPageLaterDept:
        return "SELECT Number FROM problem WHERE Dept > ?1 ORDER BY Dept, id LIMIT ?2";
    case kSetDescription:
        // ?1 is the Number and ?2 the new value, the order in which update() binds them.
        return "UPDATE problem SET Description = ?2 WHERE Number = ?1";
    case kSetDept:
        return "UPDATE problem SET Dept = ?2 WHERE Number = ?1";
    case kDelete:
        return "DELETE FROM problem WHERE Number = ?1";
    case kRestore:
        return "INSERT INTO problem(id, Number, Status, Priority, CloseDate, OpenDate, TimeOpened, "
               "AssignTo, UserReporting, Dept, Description, ReqdCompDate, ProblemText) "
               "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)";
    case kSetVersion:
        // All three fields change in one statement, and so in one transaction, so a reader sees
        // either the old version or the new one, never a mix.
        return "UPDATE problem SET Dept = ?2, Description = ?3, ProblemText = ?4 WHERE Number = ?1";
    case kLastId:
        // On an empty table max(id) is NULL, and open() then reads it as 0.
        return "SELECT max(id) FROM problem";
    case kStmtCount:
        break;
    }
    return "";
}

// A connection plus statements prepared once and reused. create() or open() must run before any
// other method, because use() hands out the pointers that only prepare() fills. The destructor
// calls close(), which nulls what it frees, so an explicit close() before destruction is harmless.
class SqliteEngine final : public Engine {
public:
    explicit SqliteEngine(bool wal) : wal_(wal) {}
    ~SqliteEngine() override { close(); }

    void create(const std::string& dir) override {
        if (sqlite3_open((dir + "/problem.db").c_str(), &db_) != SQLITE_OK) fail("open");
        // Write-ahead mode stays with the database file once set, so open() does not set a journal
        // mode again.
        exec(wal_ ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
        // synchronous belongs to the connection, not the file, which is why open() repeats it.
        exec("PRAGMA synchronous=OFF");
        // sqlite3_exec runs every statement in kSchema in turn. Statements are prepared only after
        // this, because they name the table.
        exec(kSchema);
        prepare();
    }

    void open(const std::string& dir) override {
        if (sqlite3_open((dir + "/problem.db").c_str(), &db_) != SQLITE_OK) fail("open");
        // Another station's write makes a statement wait, not fail.
        sqlite3_busy_timeout(db_, 60000);
        exec("PRAGMA synchronous=OFF");
        prepare();
        sqlite3_stmt* s = use(kLastId);
        // Row ids continue after the highest one stored: with 100000 rows, nextId_ becomes 100001.
        // On an empty table the NULL max reads as 0, so nextId_ becomes 1.
        if (sqlite3_step(s) == SQLITE_ROW) nextId_ = sqlite3_column_int64(s, 0) + 1;
        sqlite3_reset(s);
    }

    // Row ids follow the order of add() calls on this engine.
    void add(const Problem& p) override { insert(kInsert, p, nextId_++); }
    // Adds records from through to, both included, inside one transaction, so the load pays for
    // one commit rather than one per record.
    void load(std::uint32_t from, std::uint32_t to) override {
        exec("BEGIN");
        for (std::uint32_t i = from; i <= to; ++i) add(makeProblem(i));
        exec("COMMIT");
    }
    void restore(const Problem& p, std::uint32_t id) override { insert(kRestore, p, id); }

    // Binds the 13 parameters in the column order of the INSERT text, then steps once. A failure,
    // such as a duplicate Number, throws from done().
    void insert(Stmt which, const Problem& p, std::int64_t id) {
        sqlite3_stmt* s = use(which);
        sqlite3_bind_int64(s, 1, id);
        sqlite3_bind_int(s, 2, p.number);
        // Status is a single character, stored as one-character text.
        bindText(s, 3, std::string(1, p.status));
        sqlite3_bind_int(s, 4, p.priority);
        sqlite3_bind_int(s, 5, p.closeDate);
        sqlite3_bind_int(s, 6, p.openDate);
        bindText(s, 7, p.timeOpened);
        bindText(s, 8, p.assignTo);
        bindText(s, 9, p.userReporting);
        bindText(s, 10, p.dept);
        bindText(s, 11, p.description);
        sqlite3_bind_int(s, 12, p.reqdCompDate);
        bindText(s, 13, p.memo);
        done(s);
    }

    // REINDEX rebuilds every index of the table from its rows.
    void rebuild() override { exec("REINDEX problem"); }

    // Visits all rows in (Dept, id) order. For each row it folds in Number and the byte length of
    // ProblemText (column 11); a NULL text counts as length 0.
    std::uint64_t scanByDept() override {
        sqlite3_stmt* s = use(kScan);
        std::uint64_t sum = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            sum = fold(sum, static_cast<std::uint64_t>(sqlite3_column_int(s, 0)));
            sum = fold(sum, static_cast<std::uint64_t>(sqlite3_column_bytes(s, 11)));
        }
        // Resetting ends the read the statement holds open and readies it for the next call.
        sqlite3_reset(s);
        return sum;
    }

    std::int32_t seekDept(const std::string& prefix) override {
        sqlite3_stmt* s = use(kSeekDept);
        bindText(s, 1, prefix);
        // Returns 0 when no department sorts at or after the prefix.
        std::int32_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : 0;
        sqlite3_reset(s);
        return n;
    }

    bool seekNumber(std::int32_t number) override {
        sqlite3_stmt* s = use(kSeekNumber);
        sqlite3_bind_int(s, 1, number);
        // The column_bytes call makes SQLite fetch ProblemText, so the seek reads the whole
        // record. The length is never negative, so found depends on the step alone.
        bool found = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_bytes(s, 11) >= 0;
        sqlite3_reset(s);
        return found;
    }

    // Up to 7 Numbers from (dept, id) on. For example, if 3 rows of dept remain from id, the
    // second statement fetches 4 rows from the departments after it. If 7 remain, it is not run at
    // all.
    std::uint64_t page(const std::string& dept, std::uint32_t id) override {
        std::uint64_t sum = 0;
        int rows = 0;
        sqlite3_stmt* s = use(kPageSameDept);
        bindText(s, 1, dept);
        sqlite3_bind_int64(s, 2, id);
        while (sqlite3_step(s) == SQLITE_ROW) {
            sum = fold(sum, static_cast<std::uint64_t>(sqlite3_column_int(s, 0)));
            ++rows;
        }
        sqlite3_reset(s);
        if (rows < 7) {
            s = use(kPageLaterDept);
            bindText(s, 1, dept);
            // 7 - rows is between 1 and 7 here.
            sqlite3_bind_int(s, 2, 7 - rows);
            while (sqlite3_step(s) == SQLITE_ROW)
                sum = fold(sum, static_cast<std::uint64_t>(sqlite3_column_int(s, 0)));
            sqlite3_reset(s);
        }
        return sum;
    }

    // The same two-part page as page(), with one pair of statements per key order. bindAt binds
    // at's value for the chosen order as ?1. The n < 7 checks keep the writes inside out even
    // though both queries carry a LIMIT.
    void readPage(Order order, const Problem& at, std::uint32_t id, std::vector<Seen>& out) override {
        std::size_t o = std::size_t(order);
        auto bindAt = [&](sqlite3_stmt* s) {
            switch (order) {
            case Order::kNumber: sqlite3_bind_int(s, 1, at.number); break;
            case Order::kDept: bindText(s, 1, at.dept); break;
            case Order::kAssignTo: bindText(s, 1, at.assignTo); break;
            case Order::kOpenDate: sqlite3_bind_int(s, 1, at.openDate); break;
            case Order::kCount: break;
            }
        };
        // Sized to 7 so that seen() can fill out[n] by index. It is cut down to the rows found
        // afterwards, for example 5 near the end of an order.
        out.resize(7);
        std::size_t n = 0;
        sqlite3_stmt* s = pageSame_[o];
        bindAt(s);
        sqlite3_bind_int64(s, 2, id);
        while (n < 7 && sqlite3_step(s) == SQLITE_ROW) seen(s, out[n++]);
        sqlite3_reset(s);
        if (n < 7) {
            s = pageLater_[o];
            bindAt(s);
            sqlite3_bind_int(s, 2, int(7 - n));
            while (n < 7 && sqlite3_step(s) == SQLITE_ROW) seen(s, out[n++]);
            sqlite3_reset(s);
        }
        out.resize(n);
    }

    // Columns of kSeekNumber: 0 is Number, 8 is Dept, 9 is Description and 11 is ProblemText.
    bool readNumber(std::int32_t number, Seen& out) override {
        sqlite3_stmt* s = use(kSeekNumber);
        sqlite3_bind_int(s, 1, number);
        bool found = sqlite3_step(s) == SQLITE_ROW;
        if (found) {
            out.number = sqlite3_column_int(s, 0);
            out.dept = text(s, 8);
            out.description = text(s, 9);
            out.memo = text(s, 11);
        }
        sqlite3_reset(s);
        return found;
    }

    bool rewriteVersion(std::int32_t number, const std::string& dept, const std::string& description,
                        const std::string& memo) override {
        sqlite3_stmt* s = use(kSetVersion);
        sqlite3_bind_int(s, 1, number);
        bindText(s, 2, dept);
        bindText(s, 3, description);
        bindText(s, 4, memo);
        done(s);
        // sqlite3_changes counts rows changed by the connection's last INSERT, UPDATE or DELETE.
        // The result is false when no record has this Number.
        return sqlite3_changes(db_) == 1;
    }

    bool rewriteDescription(std::int32_t number, const std::string& text) override {
        return update(kSetDescription, number, text);
    }
    bool rewriteDept(std::int32_t number, const std::string& dept) override {
        return update(kSetDept, number, dept);
    }

    bool remove(std::int32_t number) override {
        sqlite3_stmt* s = use(kDelete);
        sqlite3_bind_int(s, 1, number);
        done(s);
        return sqlite3_changes(db_) == 1;
    }

    // Walks all three statement lists: stmts_ holds kStmtCount entries and each per-order array
    // holds pageSame_.size(). Finalizing a null pointer does nothing, so this also works after a
    // failed create() or a second close(). The statements are finalized before the connection
    // because sqlite3_close refuses a connection that still has open statements.
    void close() override {
        for (auto* list : {&stmts_[0], &pageSame_[0], &pageLater_[0]}) {
            std::size_t count = list == &stmts_[0] ? std::size_t(kStmtCount) : pageSame_.size();
            for (std::size_t i = 0; i < count; ++i) {
                sqlite3_finalize(list[i]);
                list[i] = nullptr;
            }
        }
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    [[noreturn]] void fail(const std::string& what) {
        // The message carries the failing SQL or step name and SQLite's own error text. It uses
        // "?" when there is no connection.
        throw std::runtime_error("sqlite: " + what + ": " + (db_ ? sqlite3_errmsg(db_) : "?"));
    }
    void exec(const char* sql) {
        // No callback is given, so rows from the SQL are dropped; any error throws.
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(sql);
    }
    // Returns null until prepare() has run.
    sqlite3_stmt* use(Stmt s) { return stmts_[s]; }
    void prepare() {
        auto one = [&](const std::string& sql, sqlite3_stmt*& out) {
            // A length of -1 makes SQLite read the SQL up to its terminating NUL.
            if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &out, nullptr) != SQLITE_OK) fail(sql);
        };
        for (int s = 0; s < kStmtCount; ++s) one(statementText(Stmt(s)), stmts_[s]);
        for (std::size_t o = 0; o < pageSame_.size(); ++o) {
            one(pageSameValue(Order(o)), pageSame_[o]);
            one(pageLaterValues(Order(o)), pageLater_[o]);
        }
    }
    static std::string text(sqlite3_stmt* s, int column) {
        // column_text is called before column_bytes, so the length is that of the text form. A
        // NULL column gives an empty string.
        const unsigned char* t = sqlite3_column_text(s, column);
        return t ? std::string(reinterpret_cast<const char*>(t), std::size_t(sqlite3_column_bytes(s, column)))
                 : std::string();
    }
    // Column order of the page statements: Number, Dept, Description, ProblemText.
    static void seen(sqlite3_stmt* s, Seen& out) {
        out.number = sqlite3_column_int(s, 0);
        out.dept = text(s, 1);
        out.description = text(s, 2);
        out.memo = text(s, 3);
    }
    static void bindText(sqlite3_stmt* s, int i, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so v may be a temporary such as
        // std::string(1, p.status). The explicit size means no trailing NUL is needed.
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    void done(sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        // The statement is reset before any throw, so it stays usable. sqlite3_sql still returns
        // its text after the reset.
        sqlite3_reset(s);
        if (rc != SQLITE_DONE) fail(sqlite3_sql(s));
    }
    bool update(Stmt which, std::int32_t number, const std::string& text) {
        sqlite3_stmt* s = use(which);
        sqlite3_bind_int(s, 1, number);
        bindText(s, 2, text);
        done(s);
        // True only when exactly one row changed; a Number that is not stored gives false.
        return sqlite3_changes(db_) == 1;
    }

    bool wal_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmts_[kStmtCount] = {};
    // Indexed by Order, and filled by prepare() from pageSameValue and pageLaterValues.
    std::array<sqlite3_stmt*, std::size_t(Order::kCount)> pageSame_{}, pageLater_{};
    // The row id the next add() uses. open() moves it past the highest stored id.
    std::int64_t nextId_ = 1;
};

}  // namespace

// wal picks the journal mode that create() writes into a new store.
std::unique_ptr<Engine> makeSqliteEngine(bool wal) { return std::make_unique<SqliteEngine>(wal); }

}  // namespace qvbench
