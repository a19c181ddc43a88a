// The statement layer on the embedded engine and the connection string forms.
#include "component/Database.h"
#include "component/Values.h"
#include "component/modGlobal.h"
#include "support/StorageChecks.h"
#include "support/TestSupport.h"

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

    for (const char *bad :
         {"", "Data Source=x.db", "Engine=Jet;Data Source=x.mde", "Engine=PostgreSQL;Host=h",
          "Engine=PostgreSQL;Database=d;Port=abc", "Engine=SQLite;junk", "postgresql://h/",
          "Engine=PostgreSQL;Host=;Database=d", "Engine=PostgreSQL;Database=d;Port=99999",
          "Engine=PostgreSQL;Database=d;Port=0", "Engine=PostgreSQL;Database=d;Port=70000",
          "postgresql://h:99999/d", "postgresql://h:0/d", "postgresql://u:pw@:5432/d",
          "postgresql://h/d?passfile=/a%3Bport=2"}) {
        error.clear();
        EXPECT_FALSE(ConnectionSpec::parse(QString::fromLatin1(bad), QString(), &error).has_value()) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}

TEST_F(DatabaseTest, PasswordsAreMaskedInEveryFormOfTarget) {
    const QString pw = QStringLiteral("Zx9-secret");
    const QStringList texts = {
        u"the database postgresql://pay:"_s + pw + u"@db.example:6543/suite could not be opened."_s,
        u"postgres://pay:"_s + pw + u"@db.example/suite?passfile=/p"_s,
        u"postgresql://pay:p@ss"_s + pw + u"@db.example/suite"_s, // a raw "@" in the password
        u"postgresql://db.example/suite?user=pay&password="_s + pw + u"&sslmode=off"_s,
        u"Engine=PostgreSQL;Host=h;Password="_s + pw + u";Database=d"_s,
        u"Engine=PostgreSQL; pwd = "_s + pw,
        u"Provider=X;Jet OLEDB:Database Password='"_s + pw + u"';Data Source=y"_s,
        u"[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nEngine=PostgreSQL;PASSWORD="_s +
            pw + u"\r\nnext line"_s,
    };
    for (const QString &t : texts) {
        const QString masked = maskPassword(t);
        EXPECT_FALSE(masked.contains(pw)) << masked.toStdString();
        EXPECT_TRUE(masked.contains(u"***"_s)) << masked.toStdString();
    }
    EXPECT_EQ(maskPassword(texts[0]),
              u"the database postgresql://pay:***@db.example:6543/suite could not be opened."_s);
    EXPECT_EQ(maskPassword(texts[4]), u"Engine=PostgreSQL;Host=h;Password=***;Database=d"_s);
    EXPECT_TRUE(maskPassword(texts[7]).endsWith(u"PASSWORD=***\r\nnext line"_s));
    // Nothing else is touched: no password, a pass file, a user without one.
    for (const QString &plain :
         {u"postgresql://pay@db.example:6543/suite?passfile=/p/pass"_s,
          u"Engine=PostgreSQL;Host=h;PassFile=/p/pass;User=pay"_s, u"/srv/site/ChronbaseV7.mde"_s})
        EXPECT_EQ(maskPassword(plain), plain);

    // A parse failure never quotes the password either.
    QString error;
    for (const QString &bad :
         {u"postgresql://pay:"_s + pw + u"@/suite"_s, u"postgresql://pay:"_s + pw + u"@h"_s,
          u"Engine=PostgreSQL;Database=d;Password=a;"_s + pw}) {
        EXPECT_FALSE(ConnectionSpec::parse(bad, QString(), &error).has_value()) << bad.toStdString();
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
