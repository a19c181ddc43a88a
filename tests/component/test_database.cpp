// The statement layer on the embedded engine, and the schema every other part
// of the program relies on.
#include "component/Database.h"
#include "component/Schema.h"
#include "component/Values.h"
#include "component/modGlobal.h"
#include "support/StorageChecks.h"
#include "support/TestSupport.h"

using namespace hx;

namespace {
class DatabaseTest : public hx::test::SiteTest {};

long errorNumberOf(const std::function<void()> &f) {
    try {
        f();
    } catch (const HxError &e) {
        return e.number();
    }
    return 0;
}

QStringList split(const char *names) {
    return QString::fromLatin1(names).split(QLatin1Char('|'));
}

// Every table and column the program reads or writes.
const std::vector<std::pair<const char *, const char *>> kTables = {
    {"IMPORT",
     "ID|EMPLOYEE ID|CLOCK ID|IN DATE|IN TIME|DEPT ID|DEPT NAME|DATAFLDEN|DATAFLD|TASK|SIGN IN|PunchType|"
     "Overide|Excused|CLOCK NUMBER|Edited"},
    {"PUNCH",
     "ID|EMPLOYEE ID|IN DATE|IN TIME|OUT TIME|ODOW|AdjustedDate|InPunchType|OutPunchType|InExcused|"
     "OutExcused|InOveride|OutOveride|InCode|OutCode|Schedule|DATAFLD|TASK|DEPT NAME|CLOCK NUMBER|EDIT FLAG|"
     "CLOCK EDIT FLAG|RecalcHrs|NONWORKED|timein|timeout|OTRULES|PAYRATE|DEPT HOURS|UseDiff|LUNCHLEN|"
     "LUNCH AT|ERRORCODE"},
    {"EMPLOYEE",
     "EMPLOYEE ID|CLOCK ID|NEWBADGE|AccessControl|SORT2|SwipeAndGo|SCHEDULE|OLDSCHEDULE|STATUS|MSGCODE|"
     "MESSAGE"},
    {"DEPT", "DEPT ID|DEPT NAME|DATAFLDEN|STATUS"},
    {"DEPTQUAL",
     "EMPLOYEE ID|DEPT NAME|SEQUENCE|OTRULES|PAYRATE|IREVLOW|IREVHI|OREVLOW|OREVHI|UseDiff|LUNCHLEN|"
     "LUNCH AT"},
    {"CLOCK", "CLOCK NUMBER|CLOCK NAME|COMMS TYPE|AccessOnly|status"},
    {"CKQUAL", "STATUS"},
    {"SCHEDULE", "ScheduleNumber|ScheduleEdited"},
    {"JOB", "JOB NUMBER"},
    {"TASK", "TASK NUMBER"},
    {"CustomRound", "MinuteMin|MinuteMax|NewMinuteValue|Applies To"},
    {"CustomHours", "HoursMin|HoursMax|HoursMultiply|HoursConstant"},
    {"AccessPunch", "Date|Time|SEQUENCE|Clock|EmployeeClock|type|Valid|Failure"},
    {"TCRULES",
     "ID|FullDayAutoLunch|AutoPollByInterval|AutoPollImportNow|blnAutoPollMessages|DATAFLD INPUT|"
     "DATAFLD TOTALS|DAYS WORKED|EDITON|FLAG EDITS|ShowMaterial|TASK INPUT|TASK TOTALS|TCMEMOS|"
     "blnUnlimitedSwipeNGo|UpToMin|VALIO|TerminalVersion|DAY START|LastPoll|LAST START|PAY START|PAY END|"
     "AccessRelayTime|DATAFLD FORMAT|WARNING|IdDigits|POLL LOG FOR|LESS WARN|LUNCH AT|LUNCHLEN|SEMI 1|"
     "SEMI 2|TASKAS|TASK FORMAT|WEEK START|AutoPollRetrys|lngSgThreshold|DAY OT1|DAY OT2|RATE OT1|"
     "RATE OT2|WEEK OT1|WEEK OT2|A1TITLE|A2TITLE|A3TITLE|SPROMPT1|SPROMPT2|SPROMPT3|DFLDTITLE|PAY TYPE|"
     "ROUNDING|SORT 1|SORT 2|SORT 3|TASKTITLE"},
};
} // namespace

TEST_F(DatabaseTest, SchemaHasEveryTableAndColumnTheProgramUses) {
    for (const auto &[table, columns] : kTables) {
        ASSERT_TRUE(db().hasTable(QString::fromLatin1(table))) << table;
        const QStringList have =
            db().openRecordset(QStringLiteral("SELECT * FROM \"%1\" WHERE 1 = 0").arg(QLatin1String(table)))
                .columns();
        for (const QString &c : split(columns))
            EXPECT_TRUE(have.contains(c)) << table << "." << c.toStdString(); // exact spelling
    }
    // Each weekday letter with its open flag and the twelve windows.
    const QStringList schedule = db().openRecordset(QStringLiteral("SELECT * FROM \"SCHEDULE\"")).columns();
    for (const char *letter : {"U", "M", "E", "W", "H", "R", "A"})
        for (const char *window :
             {"Open", "SchIn", "EarlyIn", "LateIn", "SchLunchIn", "EarlyLunchIn", "LateLunchIn", "SchOut",
              "EarlyOut", "LateOut", "SchLunchOut", "EarlyLunchOut", "LateLunchOut"})
            EXPECT_TRUE(schedule.contains(QLatin1String(letter) + QLatin1String(window))) << letter << window;
}

TEST_F(DatabaseTest, CountersNumberRowsInTheOrderTheyAreAdded) {
    const QString insert = QStringLiteral("INSERT INTO \"IMPORT\" (\"CLOCK ID\") VALUES (?)");
    for (int badge : {30, 10, 20})
        db().execute(insert, {badge});
    Recordset rs =
        db().openRecordset(QStringLiteral("SELECT \"ID\", \"CLOCK ID\" FROM \"IMPORT\" ORDER BY \"ID\""));
    ASSERT_EQ(rs.recordCount(), 3);
    QList<int> badges;
    int lastId = 0;
    for (; !rs.eof(); rs.moveNext()) {
        EXPECT_GT(rs.value(0).toInt(), lastId);
        lastId = rs.value(0).toInt();
        badges << rs.value(1).toInt();
    }
    EXPECT_EQ(badges, (QList<int>{30, 10, 20}));
}

TEST_F(DatabaseTest, StoredFormsRoundTrip) {
    hx::test::checkStoredFormsRoundTrip(db());
}

TEST_F(DatabaseTest, RecordsetWalksLikeAStaticCursor) {
    const QString insert =
        QStringLiteral("INSERT INTO \"CLOCK\" (\"CLOCK NUMBER\", \"CLOCK NAME\") VALUES (?, ?)");
    EXPECT_EQ(db().execute(insert, {1, QStringLiteral("Front")}), 1);
    EXPECT_EQ(db().execute(insert, {2, QStringLiteral("Back")}), 1);
    EXPECT_EQ(db().execute(insert, {3, QStringLiteral("Dock")}), 1);

    Recordset rs = db().openRecordset(QStringLiteral("SELECT * FROM \"CLOCK\" ORDER BY \"CLOCK NUMBER\""));
    ASSERT_TRUE(rs.isOpen());
    EXPECT_EQ(rs.recordCount(), 3);
    EXPECT_FALSE(rs.bof());
    EXPECT_FALSE(rs.eof());
    const int name = rs.fieldIndex(u"clock NAME");
    ASSERT_GE(name, 0);
    EXPECT_EQ(rs.value(name).toString(), QStringLiteral("Front"));
    rs.moveNext();
    EXPECT_EQ(rs.value(u"Clock Name").toString(), QStringLiteral("Back"));
    rs.moveLast();
    EXPECT_EQ(rs.value(u"CLOCK NAME").toString(), QStringLiteral("Dock"));
    rs.moveNext();
    EXPECT_TRUE(rs.eof());
    EXPECT_FALSE(rs.bof());
    EXPECT_TRUE(blnHasRecords(rs)); // past the last row is not "no rows"
    EXPECT_EQ(errorNumberOf([&] { rs.value(name); }), 3021);
    rs.moveFirst();
    rs.movePrevious();
    EXPECT_TRUE(rs.bof());
    EXPECT_TRUE(blnHasRecords(rs));
    rs.moveFirst();
    EXPECT_EQ(rs.value(u"CLOCK NUMBER").toInt(), 1);
    EXPECT_EQ(rs.fieldIndex(u"no such column"), -1);
    EXPECT_EQ(errorNumberOf([&] { rs.value(u"no such column"); }), ErrNo::ItemNotFound);

    EXPECT_EQ(db().execute(QStringLiteral("UPDATE \"CLOCK\" SET \"status\" = ? WHERE \"CLOCK NUMBER\" > ?"),
                           {db().boolean(true), 1}),
              2);

    Recordset none =
        db().openRecordset(QStringLiteral("SELECT * FROM \"CLOCK\" WHERE \"CLOCK NUMBER\" = ?"), {9});
    EXPECT_TRUE(none.isOpen());
    EXPECT_TRUE(none.bof());
    EXPECT_TRUE(none.eof());
    EXPECT_FALSE(blnHasRecords(none));
    none.moveLast();
    EXPECT_TRUE(none.eof());
    EXPECT_FALSE(blnHasRecords(none));

    subCloseRecordset(rs);
    EXPECT_FALSE(rs.isOpen());
    EXPECT_FALSE(blnHasRecords(rs));
    EXPECT_FALSE(blnHasRecords(Recordset()));
}

TEST_F(DatabaseTest, PooledStatementsStayUsableAfterFailures) {
    const QString insert =
        QStringLiteral("INSERT INTO \"CLOCK\" (\"CLOCK NUMBER\", \"CLOCK NAME\") VALUES (?, ?)");
    const QString name = QStringLiteral("SELECT \"CLOCK NAME\" FROM \"CLOCK\" WHERE \"CLOCK NUMBER\" = ?");
    db().execute(insert, {1, QStringLiteral("Front")});
    EXPECT_EQ(errorNumberOf([&] { db().execute(insert, {1, QStringLiteral("Again")}); }), ErrNo::Database);
    db().execute(insert, {2, QStringLiteral("Back")});
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(db().firstValue(name, {1})->toString(), QStringLiteral("Front"));
        EXPECT_EQ(db().firstValue(name, {2})->toString(), QStringLiteral("Back"));
        EXPECT_FALSE(db().firstValue(name, {3}).has_value());
        Recordset rs = db().openRecordset(name, {2});
        EXPECT_EQ(rs.recordCount(), 1);
    }
    // A Null in the first column is a value, not "no row".
    db().execute(insert, {3, Database::null()});
    auto v = db().firstValue(name, {3});
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(isNull(*v));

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
    EXPECT_EQ(url->host, QStringLiteral("db.example"));
    EXPECT_EQ(url->port, 6543);
    EXPECT_EQ(url->database, QStringLiteral("suite"));
    EXPECT_EQ(url->user, QStringLiteral("pay"));
    EXPECT_EQ(url->password, QStringLiteral("s;cret"));
    EXPECT_EQ(url->passFile, QStringLiteral("/p"));
    auto shortUrl = ConnectionSpec::parse(QStringLiteral("postgres://h/d"), QString(), &error);
    ASSERT_TRUE(shortUrl.has_value());
    EXPECT_EQ(shortUrl->port, 5432);

    auto kv = ConnectionSpec::parse(
        QStringLiteral(" engine = PostgreSQL ; DATABASE=suite;user=pay;PORT=7000 "), QString(), &error);
    ASSERT_TRUE(kv.has_value()) << error.toStdString();
    EXPECT_EQ(kv->host, QStringLiteral("localhost"));
    EXPECT_EQ(kv->port, 7000);
    EXPECT_EQ(kv->database, QStringLiteral("suite"));
    EXPECT_EQ(kv->user, QStringLiteral("pay"));

    auto lite = ConnectionSpec::parse(QStringLiteral("Engine=SQLite;Data Source=site.db"),
                                      QStringLiteral("/srv/a"), &error);
    ASSERT_TRUE(lite.has_value());
    EXPECT_EQ(lite->engine, Engine::SQLite);
    EXPECT_EQ(lite->sqliteFile, QStringLiteral("/srv/a/site.db"));
    auto liteAbs =
        ConnectionSpec::parse(QStringLiteral("sqlite:///var/site.db"), QStringLiteral("/srv/a"), &error);
    ASSERT_TRUE(liteAbs.has_value());
    EXPECT_EQ(liteAbs->sqliteFile, QStringLiteral("/var/site.db"));
    auto liteRel = ConnectionSpec::parse(QStringLiteral("sqlite:site.db"), QStringLiteral("/srv/a"), &error);
    ASSERT_TRUE(liteRel.has_value());
    EXPECT_EQ(liteRel->sqliteFile, QStringLiteral("/srv/a/site.db"));

    for (const char *bad :
         {"", "Data Source=x.db", "Engine=Jet;Data Source=x.mde", "Engine=PostgreSQL;Host=h",
          "Engine=PostgreSQL;Database=d;Port=abc", "Engine=SQLite", "Engine=SQLite;junk",
          "postgresql:///nohost", "postgresql://h/"}) {
        error.clear();
        EXPECT_FALSE(ConnectionSpec::parse(QString::fromLatin1(bad), QString(), &error).has_value()) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}
