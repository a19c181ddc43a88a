// The statement layer on the embedded engine and the connection string forms.
#include "component/Database.h"
#include "component/Values.h"
#include "component/modGlobal.h"
#include "support/StorageChecks.h"
#include "support/TestSupport.h"

#include <algorithm>

using namespace hx;
using hx::test::errorNumberOf;
using namespace Qt::Literals::StringLiterals;

namespace {
class DatabaseTest : public hx::test::SiteTest {
protected:
    const QString insertClock = u"INSERT INTO \"CLOCK\" (\"CLOCK NUMBER\", \"CLOCK NAME\") VALUES (?, ?)"_s;
    int clocks() { return db().firstValue(u"SELECT COUNT(*) FROM \"CLOCK\""_s)->toInt(); }
};

// Options as "key=value" texts, sorted, to compare with a table's row.
QStringList sortedPairs(const QList<std::pair<QString, QString>> &options) {
    QStringList out;
    for (const auto &[k, v] : options)
        out << k + u'=' + v;
    out.sort();
    return out;
}
} // namespace

TEST_F(DatabaseTest, StoredFormsRoundTripAndCountersFollowInsertOrder) {
    hx::test::checkStoredFormsRoundTrip(db());

    for (int badge : {30, 10, 20})
        db().execute(u"INSERT INTO \"IMPORT\" (\"CLOCK ID\") VALUES (?)"_s, {badge});
    Recordset rs = db().openRecordset(u"SELECT \"CLOCK ID\" FROM \"IMPORT\" ORDER BY \"ID\""_s);
    QList<int> badges;
    for (; !rs.eof(); rs.moveNext())
        badges << rs.value(0).toInt();
    EXPECT_EQ(badges, (QList<int>{30, 10, 20}));
}

// Walks through rows, names fields in any case; past the last row is not "no rows".
TEST_F(DatabaseTest, RecordsetWalksLikeAStaticCursor) {
    for (int n : {1, 2})
        db().execute(insertClock, {n, u"Clock %1"_s.arg(n)});
    EXPECT_EQ(db().execute(u"UPDATE \"CLOCK\" SET \"status\" = ?"_s, {db().boolean(true)}), 2);
    Recordset rs = db().openRecordset(u"SELECT * FROM \"CLOCK\" ORDER BY \"CLOCK NUMBER\""_s);
    rs.moveNext();
    EXPECT_EQ(rs.value(u"clock NAME").toString(), u"Clock 2"_s);
    rs.moveNext();
    EXPECT_TRUE(rs.eof() && blnHasRecords(rs));
    EXPECT_EQ(errorNumberOf([&] { rs.value(0); }), 3021);
    Recordset none = db().openRecordset(u"SELECT * FROM \"CLOCK\" WHERE \"CLOCK NUMBER\" = ?"_s, {9});
    EXPECT_TRUE(none.isOpen() && none.bof() && none.eof());
    EXPECT_FALSE(blnHasRecords(none));
    subCloseRecordset(rs);
    EXPECT_FALSE(rs.isOpen() || blnHasRecords(rs));
}

// A pooled statement stays usable after a failure; a wrong number of values,
// or a text of two statements, fails whole instead of running in part.
TEST_F(DatabaseTest, PooledStatementsFailWholeAndStayUsable) {
    const QString name = u"SELECT \"CLOCK NAME\" FROM \"CLOCK\" WHERE \"CLOCK NUMBER\" = ?"_s;
    db().execute(insertClock, {1, u"Front"_s});
    EXPECT_THROW(db().execute(insertClock, {1, u"Again"_s}), HxError);
    db().execute(insertClock, {2, Database::null()});
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(db().firstValue(name, {1})->toString(), u"Front"_s);
        EXPECT_FALSE(db().firstValue(name, {3}).has_value());
        // A Null in the first column is a value, not "no row".
        auto v = db().firstValue(name, {2});
        ASSERT_TRUE(v.has_value());
        EXPECT_TRUE(isNull(*v));
    }
    EXPECT_LT(errorNumberOf([&] { db().execute(u"UPDATE \"NO_SUCH_TABLE\" SET \"X\" = ?"_s, {1}); }), 0);

    // The pooled statement still holds 1 from its last run: it must not be reused.
    EXPECT_EQ(errorNumberOf([&] { db().firstValue(name, {}); }), ErrNo::Database);
    EXPECT_EQ(errorNumberOf([&] { db().openRecordset(name, {1, 2}); }), ErrNo::Database);
    EXPECT_EQ(errorNumberOf([&] { db().execute(insertClock, {3}); }), ErrNo::Database);
    EXPECT_EQ(clocks(), 2);
    // A "?" inside quoted text or a quoted name is no placeholder.
    EXPECT_EQ(db().firstValue(u"SELECT '?''?' AS \"a?\" FROM \"CLOCK\" WHERE \"CLOCK NUMBER\" = ?"_s, {1})
                  ->toString(),
              u"?'?"_s);

    const QString two = insertClock + u"; DELETE FROM \"CLOCK\""_s;
    EXPECT_EQ(errorNumberOf([&] { db().execute(two, {4, u"Back"_s}); }), ErrNo::Database);
    db().execute(insertClock + u";"_s, {5, u"Side"_s});
    EXPECT_EQ(clocks(), 3);
    // Inside a transaction (the server's row changes take another road) too.
    Transaction tx(db());
    EXPECT_EQ(errorNumberOf([&] { db().execute(two, {6, u"Back"_s}); }), ErrNo::Database);
    db().execute(insertClock, {7, u"Side"_s});
    tx.commit();
    EXPECT_EQ(clocks(), 4);
}

TEST_F(DatabaseTest, ConnectionStringForms) {
    const struct {
        QString text;
        const char *options; // sorted
    } forms[] = {
        {u"postgresql://pay:s%3Bcret@db.example:6543/suite?passfile=/p"_s,
         "dbname=suite host=db.example passfile=/p password=s;cret port=6543 user=pay"},
        // libpq's pairs, quoted and escaped: the server's connection forms test.
        // The suite's own pairs: any case, other keys as libpq keywords.
        {u" engine = PostgreSQL ; DATABASE=suite;user=pay;SSLMode=verify-full;pwd=a b"_s,
         "dbname=suite host=localhost password=a b sslmode=verify-full user=pay"},
    };
    QString error;
    for (const auto &f : forms) {
        const auto target = ConnectionSpec::parse(f.text, QString(), &error);
        ASSERT_TRUE(target.has_value()) << f.text.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(target->engine, Engine::PostgreSQL);
        EXPECT_EQ(sortedPairs(target->options).join(u' '), QLatin1String(f.options)) << f.text.toStdString();
    }
    auto lite = ConnectionSpec::parse(u"sqlite:site.db"_s, u"/srv/a"_s, &error);
    ASSERT_TRUE(lite.has_value()) << error.toStdString();
    EXPECT_EQ(lite->sqliteFile, u"/srv/a/site.db"_s); // relative to the application folder

    // One of each way a form can be wrong; the fuzz target checks that every refusal says why.
    for (const char *bad : {"", "Engine=Jet;Data Source=x.mde", "Engine=PostgreSQL;Host=h",
                            "Engine=PostgreSQL;Database=d;Port=99999", "Engine=PostgreSQL;Database=d;Frobnicate=1",
                            "postgresql://h1:5432,h2:70000/d", "postgresql://h/d?passfile=/a%3Bport=2",
                            "host=h nosuch=1", "dbname=d application_name='a;b'"}) {
        error.clear();
        EXPECT_FALSE(ConnectionSpec::parse(QString::fromLatin1(bad), QString(), &error).has_value()) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
    EXPECT_FALSE(ConnectionSpec::parse(u"postgresql://h/d\0?sslmode=require"_s, QString(), &error));
    // A database name is a connection text when it is a URI or starts with a libpq keyword.
    for (const char *name : {"postgresql:///suite", "host=/var/run/postgresql", "dbname = d"})
        EXPECT_TRUE(isConnectionText(QString::fromLatin1(name))) << name;
    for (const char *name : {"site.db", "/srv/a=b.db", "Engine=PostgreSQL;Database=d", "hosts=h"})
        EXPECT_FALSE(isConnectionText(QString::fromLatin1(name))) << name;
}

TEST_F(DatabaseTest, PasswordsAreMaskedInEveryFormOfTarget) {
    const QString pw = u"Zx9-secret"_s;
    // {text with %1 for the password, masked (empty: only that the password is gone)}
    const std::pair<const char *, const char *> cases[] = {
        {"the database postgresql://pay:%1@db.example:6543/suite could not be opened.",
         "the database postgresql://pay:***@db.example:6543/suite could not be opened."},
        {"postgresql://pay:p@ss%1@db.example/suite", ""}, // a raw "@" in the password
        {"postgresql://db.example/suite?user=pay&password=%1&sslmode=off",
         "postgresql://db.example/suite?user=pay&password=***&sslmode=off"},
        {"Engine=PostgreSQL;Host=h;Password=%1;Database=d", "Engine=PostgreSQL;Host=h;Password=***;Database=d"},
        // libpq's pairs: a plain value ends at the blank before the next key.
        {"host=h password=%1 dbname=d", "host=h password=*** dbname=d"},
        {"host=h password = '%1 \\' x' dbname=d", "host=h password = *** dbname=d"},
    };
    for (const auto &[text, expected] : cases) {
        const QString masked = maskPassword(QString::fromLatin1(text).arg(pw));
        EXPECT_FALSE(masked.contains(pw)) << masked.toStdString();
        EXPECT_TRUE(masked.contains(u"***"_s)) << masked.toStdString();
        if (*expected) {
            EXPECT_EQ(masked, QLatin1String(expected));
        }
    }
    // Nothing else is touched: no password, a pass file, a user without one.
    for (const QString &plain : {u"postgresql://pay@db.example:6543/suite?passfile=/p/pass"_s,
                                 u"host=h passfile=/p/pass user=pay"_s, u"/srv/site/ChronbaseV7.mde"_s})
        EXPECT_EQ(maskPassword(plain), plain);
}

// A walk reads what a snapshot of the same query reads, value for value and
// type for type, over more rows than one fetch brings, while the walk's
// statements change the rows it read and one of them fails; a walk left
// half-way leaves the transaction usable.
TEST_F(DatabaseTest, ACursorReadsWhatASnapshotReadsWhileStatementsRun) {
    Transaction tx(db());
    const QString insert =
        u"INSERT INTO \"IMPORT\" (\"ID\", \"CLOCK ID\", \"IN DATE\", \"IN TIME\", \"DEPT NAME\", \"SIGN IN\", "
        "\"DATAFLD\") VALUES (?, ?, ?, ?, ?, ?, ?)"_s;
    WriteBatch batch(db());
    for (int id = 1; id <= 2600; ++id)
        batch.add(insert, {id, id % 7, db().date(39000.0 + id % 30), db().time((id % 1440) / 1440.0),
                           id % 5 ? QVariant(u"Dept's %1"_s.arg(id % 3)) : Database::null(),
                           db().boolean(id % 2), id % 4 ? QVariant(id / 8.0) : Database::null()});
    batch.send();

    const QString query = u"SELECT * FROM \"IMPORT\" WHERE \"DEPT NAME\" <> ? AND \"IN DATE\" >= ? ORDER BY \"ID\""_s;
    const QVariantList params{u"Dept's 1"_s, db().date(39005.0)};
    Recordset snapshot = db().openRecordset(query, params);
    Recordset walk = db().openCursor(query, params);
    ASSERT_GT(snapshot.recordCount(), 1000);
    ASSERT_EQ(walk.columns(), snapshot.columns());
    for (int rows = 0; !walk.eof(); walk.moveNext(), snapshot.moveNext(), ++rows) {
        ASSERT_FALSE(snapshot.eof());
        for (int c = 0; c < snapshot.columns().size(); ++c) {
            ASSERT_EQ(walk.value(c).metaType(), snapshot.value(c).metaType()) << rows << ' ' << c;
            ASSERT_EQ(walk.value(c), snapshot.value(c)) << rows << ' ' << c;
        }
        const QVariant id = walk.value(u"ID");
        if (rows == 700) {
            EXPECT_THROW(db().execute(u"INSERT INTO \"IMPORT\" (\"ID\") VALUES (?)"_s, {id}), HxError);
        }
        db().execute(rows % 2 ? u"DELETE FROM \"IMPORT\" WHERE \"ID\" = ?"_s
                              : u"UPDATE \"IMPORT\" SET \"DEPT NAME\" = 'Dept''s 1' WHERE \"ID\" = ?"_s,
                     {id});
    }
    EXPECT_TRUE(snapshot.eof());
    EXPECT_EQ(db().firstValue(query, params), std::nullopt);

    Recordset left = db().openCursor(u"SELECT \"ID\" FROM \"IMPORT\" ORDER BY \"ID\""_s);
    ASSERT_FALSE(left.eof());
    left.close();
    db().execute(u"DELETE FROM \"IMPORT\""_s);
    tx.commit();
    EXPECT_EQ(db().firstValue(u"SELECT COUNT(*) FROM \"IMPORT\""_s)->toInt(), 0);
}
