// The statement layer on the embedded engine and the connection string forms.
#include "component/Database.h"
#include "component/Values.h"
#include "component/modGlobal.h"
#include "support/StorageChecks.h"
#include "support/TestSupport.h"

using namespace hx;
using hx::test::errorNumberOf;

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
    QString error;
    auto url = ConnectionSpec::parse(
        QStringLiteral("postgresql://pay:s%3Bcret@db.example:6543/suite?passfile=/p"), QString(), &error);
    ASSERT_TRUE(url.has_value()) << error.toStdString();
    EXPECT_EQ(url->engine, Engine::PostgreSQL);
    EXPECT_EQ(QStringList({url->host, url->database, url->user, url->password, url->passFile}),
              QStringList({"db.example", "suite", "pay", "s;cret", "/p"}));
    EXPECT_EQ(url->port, 6543);
    auto kv =
        ConnectionSpec::parse(QStringLiteral(" engine = PostgreSQL ; DATABASE=suite;user=pay "), {}, &error);
    ASSERT_TRUE(kv.has_value()) << error.toStdString();
    EXPECT_EQ(QStringList({kv->host, kv->database, kv->user}), QStringList({"localhost", "suite", "pay"}));
    EXPECT_EQ(kv->port, 5432);
    auto lite = ConnectionSpec::parse(QStringLiteral("sqlite:site.db"), QStringLiteral("/srv/a"), &error);
    ASSERT_TRUE(lite.has_value()) << error.toStdString();
    EXPECT_EQ(lite->sqliteFile, QStringLiteral("/srv/a/site.db")); // relative to the application folder

    for (const char *bad : {"", "Data Source=x.db", "Engine=Jet;Data Source=x.mde",
                            "Engine=PostgreSQL;Host=h", "Engine=PostgreSQL;Database=d;Port=abc",
                            "Engine=PostgreSQL;Database=d;Port=70000", "Engine=PostgreSQL;Database=d;Port=0",
                            "postgresql://h:0/d", "Engine=SQLite;junk", "postgresql://h/"}) {
        error.clear();
        EXPECT_FALSE(ConnectionSpec::parse(QString::fromLatin1(bad), QString(), &error).has_value()) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}
