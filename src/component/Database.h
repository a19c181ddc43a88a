#pragma once
// The database session: one connection over QtSql (SQLite or PostgreSQL),
// statements prepared once per text and reused, values always bound, rows read
// as static snapshots with columns found by case-insensitive name.
//
// SQL written for this layer is engine-neutral: identifiers in double quotes
// exactly as the schema spells them, "?" placeholders, NULLS FIRST/LAST where an
// order over a nullable column matters, no date arithmetic in SQL. Values are
// turned into the storage form of the engine by the adapters below.
//
// PostgreSQL prepares every statement on the server: each "?" must take its
// type from its place (a column it is compared with or stored into), so
// "? IS NULL" on its own does not work there, and only queries and row changes
// can be prepared (table definitions and session settings go through
// executeScript).
#include "component/Error.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

struct pg_conn;
typedef struct pg_conn PGconn;

namespace hx {

enum class Engine { SQLite, PostgreSQL };

// Where a connection goes. Parsed from a data-link file's connection string,
// from a connection URI or libpq key=value string, or made for an SQLite file.
struct ConnectionSpec {
    Engine engine = Engine::SQLite;
    QString sqliteFile;
    // PostgreSQL: the libpq keywords given and their values, as libpq's own
    // parser read them. A keyword not given is absent: libpq's defaults, its
    // environment variables, the service file and the pass file then apply.
    QList<std::pair<QString, QString>> options;

    // The value given for a libpq keyword, empty when none was.
    QString option(QStringView keyword) const;
    bool hasOption(QStringView keyword) const;
    // Sets (or replaces) one keyword.
    void setOption(const QString &keyword, const QString &value);

    static ConnectionSpec forSqliteFile(const QString &path);
    // Accepts, for PostgreSQL, whatever libpq's own parser accepts:
    //   postgresql://[user[:password]@][host[:port][,...]][/database][?keyword=value&...]
    //   (also "postgres://"), and key=value pairs such as
    //   host=/var/run/postgresql dbname=suite sslmode=require
    // and the suite's own forms: "sqlite:PATH" and ";"-separated pairs
    //   Engine=SQLite;Data Source=FILE
    //   Engine=PostgreSQL;Host=H;Port=P;Database=D;User=U;Password=W;PassFile=F
    // (any other key of that form is taken as a libpq keyword). Keys of the
    // Engine= form are matched without regard to case; a relative SQLite file
    // is taken relative to baseDir. Returns nullopt and sets *error on a text
    // that cannot be used; no message quotes the password.
    static std::optional<ConnectionSpec> parse(const QString &text, const QString &baseDir, QString *error);
};

// Whether a database name is a connection text rather than a file: a URI
// ("scheme://...") or a libpq key=value string (it starts with a keyword
// libpq knows, followed by "=").
bool isConnectionText(const QString &name);

// The connect options handed to the Qt driver for a PostgreSQL target: every
// keyword but host, dbname, user and password (which go through the driver's
// own fields), each value quoted; connect_timeout=10 unless one was given.
// Nullopt and *error set when a value holds ";", which the driver would turn
// into a blank.
std::optional<QString> driverConnectOptions(const ConnectionSpec &target, QString *error);

// The text with every password in it replaced by "***": the password of a URI
// ("postgresql://user:***@host/db"), a password= query item, and the value of
// password= or Pwd= in a key=value text (a libpq string, whose plain value
// ends at a blank, or a ";"-separated one, whose value ends at ";").
// Everything that shows or logs a connection target goes through it.
QString maskPassword(const QString &text);

// A value of a libpq connection option, quoted by libpq's rules: between single
// quotes, with backslash and quote escaped by a backslash.
QString quoteConnectionOption(const QString &value);

class Database;

// The "?" placeholders of a statement, outside quoted text and comments.
int statementPlaceholders(const QString &sql);
// Raises HxError when the text holds more than one statement.
void requireSingleStatement(const QString &sql);
// The statement with its "?" placeholders numbered as $1, $2, ...
QString dollarPlaceholders(const QString &sql);
// Whether a bound value goes as SQL NULL, as the Qt drivers decide it: an
// empty variant, and a null text or byte array or an invalid date or time.
bool boundAsNull(const QVariant &v);

// The column names of a statement's rows, shared by every recordset it opens.
struct RecordColumns {
    QStringList names;
    // The first index of each name as spelt.
    struct ViewHash {
        using is_transparent = void;
        size_t operator()(QStringView s) const noexcept { return qHash(s); }
    };
    std::unordered_map<QString, int, ViewHash, std::equal_to<>> exact;
    explicit RecordColumns(QStringList columnNames);
    // Index by case-insensitive name, -1 when there is none.
    int indexOf(QStringView name) const;
};

// Where a streaming recordset takes its rows from.
class RowSource {
public:
    virtual ~RowSource() = default;
    // Fills `row` with the next row's values; false after the last.
    virtual bool fetch(std::vector<QVariant> &row) = 0;
};

// A query's rows walked like a recordset: eof(), moveNext(), moveFirst(),
// value("column"). A snapshot holds every row; a streaming recordset (see
// Database::openCursor) holds the current row only and moves forward only.
class Recordset {
public:
    Recordset() = default;
    Recordset(Recordset &&) noexcept = default;
    Recordset &operator=(Recordset &&) noexcept = default;

    // A streaming recordset over rows that are not a query's.
    static Recordset streaming(std::shared_ptr<const RecordColumns> columns,
                               std::unique_ptr<RowSource> source);

    bool isOpen() const { return m_open; }
    bool isStreaming() const { return m_source != nullptr || m_streamEnded; }
    bool eof() const {
        if (isStreaming()) return !m_open || m_streamEnded;
        return !m_open || rowCount() == 0 || m_pos >= rowCount();
    }
    bool bof() const {
        if (isStreaming()) return !m_open || (m_streamEnded && m_pos == 0);
        return !m_open || m_pos < 0 || rowCount() == 0;
    }
    // Rows of a snapshot; a streaming recordset does not know its count.
    int recordCount() const;
    int position() const { return m_pos; }
    // On a streaming recordset only before the first moveNext().
    void moveFirst();
    void moveLast() { m_pos = rowCount() - 1; }
    void moveNext();
    void movePrevious() {
        if (m_pos >= 0) --m_pos;
    }
    void moveTo(int row) { m_pos = row; }
    void close();

    const QStringList &columns() const;
    // Index of a column by case-insensitive name, -1 when there is none.
    int fieldIndex(QStringView name) const { return m_columns ? m_columns->indexOf(name) : -1; }
    bool hasField(QStringView name) const { return fieldIndex(name) >= 0; }
    // The columns, shared by the recordsets of one statement: a caller that
    // looks the same names up row after row may look them up once a set.
    const std::shared_ptr<const RecordColumns> &columnSet() const { return m_columns; }
    // The current row's value; raises "Item cannot be found" for an unknown
    // column and "No current record" off the rows.
    QVariant value(QStringView name) const;
    QVariant value(int column) const;

private:
    friend class Database;
    friend class SqliteStatements;
    int columnCount() const { return m_columns ? int(m_columns->names.size()) : 0; }
    int rowCount() const { return columnCount() == 0 ? 0 : int(m_values.size() / columnCount()); }
    void fetchStreamRow();
    bool m_open = false;
    int m_pos = 0;
    std::shared_ptr<const RecordColumns> m_columns;
    std::vector<QVariant> m_values;
    std::unique_ptr<RowSource> m_source;
    bool m_streamEnded = false;
};

class SqliteStatements;
class WriteBatch;

class Database {
public:
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens the connection; raises HxError (database number) when it fails.
    static std::unique_ptr<Database> open(const ConnectionSpec &target);

    Engine engine() const { return m_engine; }
    bool isOpen() const;
    void close();
    QSqlDatabase handle() const;
    QString describe() const { return m_description; }

    // Storage-form adapters for bound values. Null for an empty optional.
    QVariant date(double serial) const;
    QVariant date(std::optional<double> serial) const;
    QVariant time(double serial) const;
    QVariant time(std::optional<double> serial) const;
    QVariant dateTime(double serial) const;
    QVariant dateTime(std::optional<double> serial) const;
    QVariant boolean(bool value) const;
    static QVariant null() { return QVariant(); }

    // Runs a statement that returns no rows; returns the rows affected.
    int execute(const QString &sql, const QVariantList &params = {});
    // Runs a query and returns its rows as a snapshot.
    Recordset openRecordset(const QString &sql, const QVariantList &params = {});
    // Runs a query whose rows are read as the walk goes (SQLite; on
    // PostgreSQL a server-side cursor inside a transaction, a snapshot
    // outside one). While it is open, statements may change other tables, never
    // the one it reads.
    Recordset openCursor(const QString &sql, const QVariantList &params = {});
    // First column of the first row; nullopt when there is no row.
    std::optional<QVariant> firstValue(const QString &sql, const QVariantList &params = {});
    // Runs a script of statements separated by ";" at line ends ("--" comments).
    void executeScript(const QString &script);

    // Transactions go through the Transaction and Savepoint guards below.
    bool inTransaction() const { return m_txDepth > 0; }
    // After a fatal failure inside a transaction every statement is refused
    // until the outermost transaction has been rolled back.
    bool isBroken() const { return m_broken; }

    // Called with the text of every statement before it runs (for tests that
    // look at what a stage runs); empty to stop.
    void setStatementObserver(std::function<void(const QString &sql)> observer) {
        m_observer = std::move(observer);
    }

    // PostgreSQL: where the key sequence of table.column stands; a rollback
    // does not take a sequence back, restoreKeySequence does. Nullopt on
    // SQLite, whose rollback does.
    std::optional<QVariant> keySequencePosition(const QString &table, const QString &column);
    void restoreKeySequence(const QString &table, const QString &column,
                            const std::optional<QVariant> &position);

    // Is there a table of that name (any case)?
    bool hasTable(const QString &name) const;

private:
    friend class Transaction;
    friend class Savepoint;
    friend class SqliteStatements;
    friend class WriteBatch;
    friend class PgCursor;
    Database();
    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();
    // Runs a statement outside the prepared path (transaction control).
    void plain(const QString &sql);
    [[noreturn]] void fail(const QSqlError &e, const QString &sql);
    bool isFatal(const QSqlError &e) const;
    void guardStatement();
    void undoStatement();
    class PooledQuery;
    std::unique_ptr<QSqlQuery> acquire(const QString &sql);
    void release(const QString &sql, std::unique_ptr<QSqlQuery> q);
    void run(QSqlQuery &q, const QString &sql, const QVariantList &params);
    void requireOpen() const;
    // PostgreSQL: the connection's libpq handle, and row changes inside a
    // transaction sent with the savepoint's move in one round trip.
    PGconn *pgConnection() const;
    int executePipelined(PGconn *conn, const QString &sql, const QVariantList &params);
    struct Prepared;
    // The server-side name of a row change, prepared on first use. Guarded:
    // a failed prepare is undone like a failed statement.
    const Prepared &pgPrepared(PGconn *conn, const QString &sql, bool guarded);
    // "EXECUTE name (values)", the values written as the driver writes them.
    QByteArray pgExecuteText(const Prepared &p, const QVariantList &params) const;
    struct Queued {
        QString sql;
        QVariantList params;
    };
    // Sends the queue in pipelines without savepoints; raises on the first failure.
    void pgSendBatch(PGconn *conn, std::vector<Queued> &queue);
    // A walk of a query's rows through a server-side cursor, a batch of rows
    // a round trip, the values read by the driver as a snapshot reads them.
    Recordset pgOpenCursor(PGconn *conn, const QString &sql, const QVariantList &params);
    // Checks shared by both statement paths before a statement runs.
    void beforeStatement(const QString &sql, int placeholders, const QVariantList &params);

    Engine m_engine = Engine::SQLite;
    QString m_connectionName;
    QString m_description;
    std::unordered_map<QString, std::vector<std::unique_ptr<QSqlQuery>>> m_pool;
    // The "?" placeholders of each statement text, counted when it is prepared.
    std::unordered_map<QString, int> m_placeholders;
    // SQLite: statements straight on the connection's own handle.
    std::unique_ptr<SqliteStatements> m_native;
    std::function<void(const QString &)> m_observer;
    struct Prepared {
        QString name;
        int placeholders = 0;
    };
    std::unordered_map<QString, Prepared> m_pgWrites;
    PGconn *m_pgconn = nullptr;
    std::unordered_map<QString, std::shared_ptr<const RecordColumns>> m_columnsOf;

    int m_txDepth = 0;
    // Counts the outermost transactions begun: a cursor lives in one only.
    quint64 m_txSerial = 0;
    quint64 m_cursorSerial = 0;
    bool m_broken = false;
    QString m_brokenReason;
    // PostgreSQL aborts a whole transaction on a failed statement; a savepoint
    // before each statement gives it SQLite's statement-level undo. It is
    // moved forward lazily, before the first statement after a change.
    bool m_statementSavepoint = false;
    bool m_statementSavepointStale = false;
    int m_savepointDepth = 0;
};

// Row changes sent together. On PostgreSQL they go in pipelines (one round
// trip for a few hundred) without a savepoint each, so a failure aborts the
// transaction back to the caller's Savepoint, which must enclose the batch;
// the caller then redoes the work row by row. On SQLite each runs as it is
// added. The order of the statements is kept.
class WriteBatch {
public:
    explicit WriteBatch(Database &db) : m_db(db) {}
    WriteBatch(const WriteBatch &) = delete;
    WriteBatch &operator=(const WriteBatch &) = delete;
    // Queues a row change; on SQLite it runs at once.
    void add(const QString &sql, QVariantList params);
    // Runs what is queued; raises on the first failure.
    void send();

private:
    Database &m_db;
    std::vector<Database::Queued> m_queue;
};

// One unit of work. Guards nest: only the outermost begins (BEGIN IMMEDIATE on
// SQLite, so a reading transaction never fails to become a writing one) and
// commits; an outermost guard left without commit() rolls back. An inner guard
// left without commit() leaves the decision to the outermost one.
class Transaction {
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    // Raises FatalDatabaseError when the outermost commit fails (the work is
    // then rolled back).
    void commit();
    void rollback();

private:
    Database *m_db;
    bool m_done = false;
};

// Undoes the statements run inside it, and only those, unless released.
// Outside a transaction it is a transaction of its own.
class Savepoint {
public:
    explicit Savepoint(Database &db);
    ~Savepoint();
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;
    void release();
    void rollback();

private:
    void end(bool keep);
    Database *m_db;
    std::optional<Transaction> m_own;
    QString m_name;
    bool m_outerStatementSavepoint = false;
    bool m_done = false;
};

} // namespace hx
