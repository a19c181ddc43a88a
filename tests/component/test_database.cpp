// The statement layer on the embedded engine and the connection string forms.
#include "component/Database.h"
#include "component/Values.h"
#include "component/modGlobal.h"
#include "support/StorageChecks.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <libpq-fe.h>

using namespace hx;
using hx::test::errorNumberOf;
using namespace Qt::Literals::StringLiterals;

namespace {
class DatabaseTest : public hx::test::SiteTest {
protected:
    const QString insertClock =
        QStringLiteral("INSERT INTO \"CLOCK\" (\"CLOCK NUMBER\", \"CLOCK NAME\") VALUES (?, ?)");
};
} // namespace

TEST_F(DatabaseTest, StoredFormsRoundTripAndCountersFollowInsertOrder) {
    hx::test::checkStoredFormsRoundTrip(db());

    for (int badge : {30, 10, 20})
        db().execute(QStringLiteral("INSERT INTO \"IMPORT\" (\"CLOCK ID\") VALUES (?)"), {badge});
    Recordset rs = db().openRecordset(QStringLiteral("SELECT \"CLOCK ID\" FROM \"IMPORT\" ORDER BY \"ID\""));
    QList<int> badges;
    for (; !rs.eof(); rs.moveNext())
        badges << rs.value(0).toInt();
    EXPECT_EQ(badges, (QList<int>{30, 10, 20}));
}

TEST_F(DatabaseTest, RecordsetWalksLikeAStaticCursor) {
    for (int n : {1, 2, 3})
        EXPECT_EQ(db().execute(insertClock, {n, QStringLiteral("Clock %1").arg(n)}), 1);
    EXPECT_EQ(db().execute(QStringLiteral("UPDATE \"CLOCK\" SET \"status\" = ? WHERE \"CLOCK NUMBER\" > ?"),
                           {db().boolean(true), 1}),
              2);

    Recordset rs = db().openRecordset(QStringLiteral("SELECT * FROM \"CLOCK\" ORDER BY \"CLOCK NUMBER\""));
    EXPECT_EQ(rs.recordCount(), 3);
    const int name = rs.fieldIndex(u"clock NAME");
    EXPECT_EQ(rs.value(name).toString(), QStringLiteral("Clock 1"));
    rs.moveLast();
    EXPECT_EQ(rs.value(u"Clock Name").toString(), QStringLiteral("Clock 3"));
    rs.moveNext();
    EXPECT_TRUE(rs.eof());
    EXPECT_TRUE(blnHasRecords(rs)); // past the last row is not "no rows"
    EXPECT_EQ(errorNumberOf([&] { rs.value(name); }), 3021);
    rs.moveFirst();
    rs.movePrevious();
    EXPECT_TRUE(rs.bof());
    EXPECT_EQ(rs.fieldIndex(u"no such column"), -1);
    EXPECT_EQ(errorNumberOf([&] { rs.value(u"no such column"); }), ErrNo::ItemNotFound);

    Recordset none =
        db().openRecordset(QStringLiteral("SELECT * FROM \"CLOCK\" WHERE \"CLOCK NUMBER\" = ?"), {9});
    EXPECT_TRUE(none.isOpen() && none.bof() && none.eof());
    EXPECT_FALSE(blnHasRecords(none));
    subCloseRecordset(rs);
    EXPECT_FALSE(rs.isOpen() || blnHasRecords(rs));
}

TEST_F(DatabaseTest, PooledStatementsStayUsableAfterFailures) {
    const QString name = QStringLiteral("SELECT \"CLOCK NAME\" FROM \"CLOCK\" WHERE \"CLOCK NUMBER\" = ?");
    db().execute(insertClock, {1, QStringLiteral("Front")});
    EXPECT_THROW(db().execute(insertClock, {1, QStringLiteral("Again")}), HxError);
    db().execute(insertClock, {2, Database::null()});
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(db().firstValue(name, {1})->toString(), QStringLiteral("Front"));
        EXPECT_FALSE(db().firstValue(name, {3}).has_value());
        // A Null in the first column is a value, not "no row".
        auto v = db().firstValue(name, {2});
        ASSERT_TRUE(v.has_value());
        EXPECT_TRUE(isNull(*v));
    }
    try {
        db().execute(QStringLiteral("UPDATE \"NO_SUCH_TABLE\" SET \"X\" = ?"), {1});
        ADD_FAILURE() << "no error";
    } catch (const HxError &e) {
        EXPECT_LT(e.number(), 0);
        EXPECT_TRUE(e.description().contains(QStringLiteral("NO_SUCH_TABLE")))
            << e.description().toStdString();
    }
}

TEST_F(DatabaseTest, ConnectionStringForms) {
    using Options = QList<std::pair<QString, QString>>;
    const auto sorted = [](Options o) {
        std::sort(o.begin(), o.end());
        return o;
    };
    struct Form {
        QString text;
        Options options;
    };
    const Form forms[] = {
        {u"postgresql://pay:s%3Bcret@db.example:6543/suite?passfile=/p"_s,
         {{u"host"_s, u"db.example"_s},
          {u"port"_s, u"6543"_s},
          {u"dbname"_s, u"suite"_s},
          {u"user"_s, u"pay"_s},
          {u"password"_s, u"s;cret"_s},
          {u"passfile"_s, u"/p"_s}}},
        // The local socket, and a scheme in capitals.
        {u"POSTGRES:///suite?host=/var/run/postgresql&sslmode=require"_s,
         {{u"host"_s, u"/var/run/postgresql"_s}, {u"dbname"_s, u"suite"_s}, {u"sslmode"_s, u"require"_s}}},
        {u"postgresql://h1:5432,h2:5433/db?target_session_attrs=read-write"_s,
         {{u"host"_s, u"h1,h2"_s},
          {u"port"_s, u"5432,5433"_s},
          {u"dbname"_s, u"db"_s},
          {u"target_session_attrs"_s, u"read-write"_s}}},
        {u"postgresql://"_s, {}},
        {u" host=/var/run/postgresql dbname='my db' application_name=hx password='it\\'s' "_s,
         {{u"host"_s, u"/var/run/postgresql"_s},
          {u"dbname"_s, u"my db"_s},
          {u"application_name"_s, u"hx"_s},
          {u"password"_s, u"it's"_s}}},
        {u"service=payroll"_s, {{u"service"_s, u"payroll"_s}}},
        // The suite's own pairs: any case, other keys as libpq keywords.
        {u" engine = PostgreSQL ; DATABASE=suite;user=pay;SSLMode=verify-full;pwd=a b"_s,
         {{u"host"_s, u"localhost"_s},
          {u"dbname"_s, u"suite"_s},
          {u"user"_s, u"pay"_s},
          {u"sslmode"_s, u"verify-full"_s},
          {u"password"_s, u"a b"_s}}},
        {u"host=h;Engine=PostgreSQL;Database=d"_s, {{u"host"_s, u"h"_s}, {u"dbname"_s, u"d"_s}}},
    };
    for (const Form &f : forms) {
        QString error;
        const auto target = ConnectionSpec::parse(f.text, QString(), &error);
        ASSERT_TRUE(target.has_value()) << f.text.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(target->engine, Engine::PostgreSQL);
        EXPECT_EQ(sorted(target->options), sorted(f.options)) << f.text.toStdString();
    }
    QString error;
    auto lite = ConnectionSpec::parse(QStringLiteral("sqlite:site.db"), QStringLiteral("/srv/a"), &error);
    ASSERT_TRUE(lite.has_value()) << error.toStdString();
    EXPECT_EQ(lite->sqliteFile, QStringLiteral("/srv/a/site.db")); // relative to the application folder

    for (const char *bad :
         {"", "Data Source=x.db", "Engine=Jet;Data Source=x.mde", "Engine=PostgreSQL;Host=h",
          "Engine=PostgreSQL;Database=d;Port=abc", "Engine=SQLite;junk", "Engine=PostgreSQL;Host=;Database=d",
          "Engine=PostgreSQL;Database=d;Port=99999", "Engine=PostgreSQL;Database=d;Port=0",
          "Engine=PostgreSQL;Database=d;Frobnicate=1", "postgresql://h:99999/d", "postgresql://h:0/d",
          "postgresql://h1:5432,h2:70000/d", "postgresql://h/d?nosuch=1",
          "postgresql://h/d?passfile=/a%3Bport=2", "host=h nosuch=1", "host=h dbname",
          "dbname=d application_name='a;b'"}) {
        error.clear();
        EXPECT_FALSE(ConnectionSpec::parse(QString::fromLatin1(bad), QString(), &error).has_value()) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    EXPECT_FALSE(ConnectionSpec::parse(u"postgresql://h/d\0?sslmode=require"_s, QString(), &error));
    // A database name is a connection text when it is a URI or starts with a libpq keyword.
    for (const char *name : {"postgresql:///suite", "host=/var/run/postgresql", "service=x", "dbname = d"})
        EXPECT_TRUE(isConnectionText(QString::fromLatin1(name))) << name;
    for (const char *name : {"site.db", "/srv/a=b.db", "Engine=PostgreSQL;Database=d", "Host=h", "hosts=h"})
        EXPECT_FALSE(isConnectionText(QString::fromLatin1(name))) << name;
}

// What the driver pastes into libpq's connection string reads back, through
// libpq's parser, as exactly the values given: no value can add a key.
TEST_F(DatabaseTest, DriverOptionsReadBackAsGiven) {
    ConnectionSpec target;
    target.engine = Engine::PostgreSQL;
    const QString nasty = u"x' host='evil' port='1 \\'\\\\ done"_s;
    target.setOption(u"host"_s, nasty);
    target.setOption(u"password"_s, nasty);
    target.setOption(u"application_name"_s, nasty);
    target.setOption(u"passfile"_s, u"/a dir/pass"_s);
    QString error;
    const std::optional<QString> options = driverConnectOptions(target, &error);
    ASSERT_TRUE(options.has_value()) << error.toStdString();
    char *why = nullptr;
    PQconninfoOption *parsed = PQconninfoParse(options->toUtf8().constData(), &why);
    ASSERT_NE(parsed, nullptr) << why;
    QList<std::pair<QString, QString>> back;
    for (const PQconninfoOption *o = parsed; o->keyword; ++o)
        if (o->val) back.append({QString::fromUtf8(o->keyword), QString::fromUtf8(o->val)});
    PQconninfoFree(parsed);
    std::sort(back.begin(), back.end());
    EXPECT_EQ(back, (QList<std::pair<QString, QString>>{{u"application_name"_s, nasty},
                                                        {u"connect_timeout"_s, u"10"_s},
                                                        {u"passfile"_s, u"/a dir/pass"_s}}));
    target.setOption(u"connect_timeout"_s, u"3"_s);
    EXPECT_FALSE(driverConnectOptions(target, &error)->contains(u"10"_s));
}

TEST_F(DatabaseTest, PasswordsAreMaskedInEveryFormOfTarget) {
    const QString pw = QStringLiteral("Zx9-secret");
    struct Case {
        QString text, masked; // masked empty: only that the password is gone
    };
    const Case cases[] = {
        {u"the database postgresql://pay:"_s + pw + u"@db.example:6543/suite could not be opened."_s,
         u"the database postgresql://pay:***@db.example:6543/suite could not be opened."_s},
        {u"postgres://pay:"_s + pw + u"@db.example/suite?passfile=/p"_s, {}},
        {u"postgresql://pay:p@ss"_s + pw + u"@db.example/suite"_s, {}}, // a raw "@" in the password
        {u"postgresql://pay:password="_s + pw + u"@h/d"_s, {}},
        {u"postgresql://db.example/suite?user=pay&password="_s + pw + u"&sslmode=off"_s,
         u"postgresql://db.example/suite?user=pay&password=***&sslmode=off"_s},
        {u"Engine=PostgreSQL;Host=h;Password="_s + pw + u";Database=d"_s,
         u"Engine=PostgreSQL;Host=h;Password=***;Database=d"_s},
        {u"Engine=PostgreSQL;Database=d;Password=a host="_s + pw,
         u"Engine=PostgreSQL;Database=d;Password=***"_s},
        {u"Engine=PostgreSQL; pwd = "_s + pw, {}},
        {u"Provider=X;Jet OLEDB:Database Password='"_s + pw + u"';Data Source=y"_s, {}},
        {u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nEngine=PostgreSQL;PASSWORD="_s +
             pw + u"\r\nnext line"_s,
         u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nEngine=PostgreSQL;PASSWORD=***"
         "\r\nnext line"_s},
        // libpq's pairs: a plain value ends at the blank before the next key.
        {u"host=h password="_s + pw + u" dbname=d"_s, u"host=h password=*** dbname=d"_s},
        {u"host=h password = '"_s + pw + u" \\' x' dbname=d"_s, u"host=h password = *** dbname=d"_s},
        {u"password="_s + pw + u" and more"_s, u"password=***"_s},
    };
    for (const Case &c : cases) {
        const QString masked = maskPassword(c.text);
        EXPECT_FALSE(masked.contains(pw)) << masked.toStdString();
        EXPECT_TRUE(masked.contains(u"***"_s)) << masked.toStdString();
        if (!c.masked.isEmpty()) {
            EXPECT_EQ(masked, c.masked);
        }
    }
    // Nothing else is touched: no password, a pass file, a user without one.
    for (const QString &plain : {u"postgresql://pay@db.example:6543/suite?passfile=/p/pass"_s,
                                 u"Engine=PostgreSQL;Host=h;PassFile=/p/pass;User=pay"_s,
                                 u"host=h passfile=/p/pass user=pay"_s, u"/srv/site/ChronbaseV7.mde"_s})
        EXPECT_EQ(maskPassword(plain), plain);

    // A parse failure never quotes the password either, libpq's included.
    QString error;
    for (const QString &bad :
         {u"postgresql://pay:"_s + pw + u"@h:0/suite"_s, u"postgresql://pay:"_s + pw + u"%zz@h/d"_s,
          u"host=h password="_s + pw + u" "_s + pw + u"x dbname=d"_s,
          u"Engine=PostgreSQL;Database=d;Password=a;"_s + pw}) {
        EXPECT_FALSE(ConnectionSpec::parse(bad, QString(), &error).has_value()) << bad.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(error.contains(pw)) << error.toStdString();
    }
}

TEST_F(DatabaseTest, ConnectionOptionsAreQuotedByLibpqRules) {
    EXPECT_EQ(quoteConnectionOption(u"/x port=2 host=127.0.0.2"_s), u"'/x port=2 host=127.0.0.2'"_s);
    EXPECT_EQ(quoteConnectionOption(u"/a b/it's\\x"_s), u"'/a b/it\\'s\\\\x'"_s);
    EXPECT_EQ(quoteConnectionOption(QString()), u"''"_s);
}

TEST_F(DatabaseTest, AStatementRunWithTheWrongNumberOfValuesFails) {
    db().execute(insertClock, {1, QStringLiteral("Front")});
    const QString byNumber =
        QStringLiteral("SELECT \"CLOCK NAME\" FROM \"CLOCK\" WHERE \"CLOCK NUMBER\" = ?");
    EXPECT_EQ(db().firstValue(byNumber, {1})->toString(), QStringLiteral("Front"));
    // The pooled statement still holds 1 from its last run: it must not be reused.
    EXPECT_EQ(errorNumberOf([&] { db().firstValue(byNumber, {}); }), ErrNo::Database);
    EXPECT_EQ(errorNumberOf([&] { db().openRecordset(byNumber, {1, 2}); }), ErrNo::Database);
    EXPECT_EQ(errorNumberOf([&] { db().execute(insertClock, {2}); }), ErrNo::Database);
    EXPECT_EQ(db().firstValue(QStringLiteral("SELECT COUNT(*) FROM \"CLOCK\""))->toInt(), 1);
    EXPECT_FALSE(db().firstValue(byNumber, {2}).has_value());
    // A "?" inside quoted text or a quoted name is no placeholder.
    EXPECT_EQ(db().firstValue(QStringLiteral("SELECT '?''?' AS \"a?\" FROM \"CLOCK\" WHERE "
                                             "\"CLOCK NUMBER\" = ?"),
                              {1})
                  ->toString(),
              QStringLiteral("?'?"));
}

// A text holds one statement: a second one must fail, not be dropped unseen.
TEST_F(DatabaseTest, ATextOfTwoStatementsIsRefusedWhole) {
    const QString two = insertClock + QStringLiteral("; DELETE FROM \"CLOCK\"");
    EXPECT_EQ(errorNumberOf([&] { db().execute(two, {1, QStringLiteral("Front")}); }), ErrNo::Database);
    EXPECT_EQ(db().firstValue(QStringLiteral("SELECT COUNT(*) FROM \"CLOCK\""))->toInt(), 0);
    db().execute(insertClock + QStringLiteral(";"), {1, QStringLiteral("Front")});
    EXPECT_EQ(db().firstValue(QStringLiteral("SELECT COUNT(*) FROM \"CLOCK\""))->toInt(), 1);
    // Inside a transaction (the server's row changes take another road) too.
    Transaction tx(db());
    EXPECT_EQ(errorNumberOf([&] { db().execute(two, {2, QStringLiteral("Back")}); }), ErrNo::Database);
    db().execute(insertClock, {3, QStringLiteral("Side")});
    tx.commit();
    EXPECT_EQ(db().firstValue(QStringLiteral("SELECT COUNT(*) FROM \"CLOCK\""))->toInt(), 2);
}

// A walk reads what a snapshot of the same query reads, value for value and
// type for type, over more rows than one fetch brings, while the walk's
// statements change the rows it read and one of them fails; a walk left
// half-way leaves the transaction usable.
TEST_F(DatabaseTest, ACursorReadsWhatASnapshotReadsWhileStatementsRun) {
    Transaction tx(db());
    const QString insert = QStringLiteral(
        "INSERT INTO \"IMPORT\" (\"ID\", \"CLOCK ID\", \"IN DATE\", \"IN TIME\", \"DEPT NAME\", \"SIGN IN\", "
        "\"DATAFLD\") VALUES (?, ?, ?, ?, ?, ?, ?)");
    WriteBatch batch(db());
    for (int id = 1; id <= 2600; ++id)
        batch.add(insert, {id, id % 7, db().date(39000.0 + id % 30), db().time((id % 1440) / 1440.0),
                           id % 5 ? QVariant(QStringLiteral("Dept's %1").arg(id % 3)) : Database::null(),
                           db().boolean(id % 2), id % 4 ? QVariant(id / 8.0) : Database::null()});
    batch.send();

    const QString query = QStringLiteral("SELECT * FROM \"IMPORT\" WHERE \"DEPT NAME\" <> ? AND \"IN DATE\" >= ? "
                                         "ORDER BY \"ID\"");
    const QVariantList params{QStringLiteral("Dept's 1"), db().date(39005.0)};
    Recordset snapshot = db().openRecordset(query, params);
    Recordset walk = db().openCursor(query, params);
    ASSERT_GT(snapshot.recordCount(), 1000);
    ASSERT_EQ(walk.columns(), snapshot.columns());
    int rows = 0;
    for (; !walk.eof(); walk.moveNext(), snapshot.moveNext(), ++rows) {
        ASSERT_FALSE(snapshot.eof());
        for (int c = 0; c < snapshot.columns().size(); ++c) {
            ASSERT_EQ(walk.value(c).metaType(), snapshot.value(c).metaType()) << rows << ' ' << c;
            ASSERT_EQ(walk.value(c), snapshot.value(c)) << rows << ' ' << c;
        }
        const QVariant id = walk.value(u"ID");
        if (rows == 700) {
            EXPECT_THROW(db().execute(QStringLiteral("INSERT INTO \"IMPORT\" (\"ID\") VALUES (?)"), {id}), HxError);
        }
        db().execute(rows % 2 ? QStringLiteral("DELETE FROM \"IMPORT\" WHERE \"ID\" = ?")
                              : QStringLiteral("UPDATE \"IMPORT\" SET \"DEPT NAME\" = 'Dept''s 1' WHERE \"ID\" = ?"),
                     {id});
    }
    EXPECT_TRUE(snapshot.eof());
    EXPECT_EQ(db().firstValue(query, params), std::nullopt);

    Recordset left = db().openCursor(QStringLiteral("SELECT \"ID\" FROM \"IMPORT\" ORDER BY \"ID\""));
    ASSERT_FALSE(left.eof());
    left.close();
    db().execute(QStringLiteral("DELETE FROM \"IMPORT\""));
    tx.commit();
    EXPECT_EQ(db().firstValue(QStringLiteral("SELECT COUNT(*) FROM \"IMPORT\""))->toInt(), 0);
}
