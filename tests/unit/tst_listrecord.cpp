#include "engine/baselist/ListRecord.h"

#include <QTest>

class ListRecordTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void timeIsSentAsOneToTwentyWithTwoDigits_data() {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<QString>("sent");
        QTest::newRow("zero becomes one") << QStringLiteral("0") << QStringLiteral("01");
        QTest::newRow("above twenty") << QStringLiteral("25") << QStringLiteral("20");
        QTest::newRow("one digit") << QStringLiteral("5") << QStringLiteral("05");
        QTest::newRow("two digits") << QStringLiteral("12") << QStringLiteral("12");
        QTest::newRow("twenty") << QStringLiteral("20") << QStringLiteral("20");
        QTest::newRow("twenty-one") << QStringLiteral("21") << QStringLiteral("20");
        QTest::newRow("already two digits") << QStringLiteral("07") << QStringLiteral("07");
        QTest::newRow("letters") << QStringLiteral("ab") << QStringLiteral("01");
        QTest::newRow("digit and letter") << QStringLiteral("1x") << QStringLiteral("01");
        QTest::newRow("empty") << QString() << QStringLiteral("01");
        QTest::newRow("blank") << QStringLiteral(" ") << QStringLiteral("01");
        QTest::newRow("negative") << QStringLiteral("-5") << QStringLiteral("01");
        QTest::newRow("minus zero") << QStringLiteral("-0") << QStringLiteral("01");
        QTest::newRow("blank before digit") << QStringLiteral(" 9") << QStringLiteral("09");
        QTest::newRow("fraction below one") << QStringLiteral(".3") << QStringLiteral("01");
        QTest::newRow("fraction rounds") << QStringLiteral("9.6") << QStringLiteral("10");
    }
    void timeIsSentAsOneToTwentyWithTwoDigits() {
        QFETCH(QString, entered);
        QFETCH(QString, sent);
        QCOMPARE(stations::normalisedTime(entered), sent);
    }

    void recordRunsTheLinesTogether_data() {
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("colour 4, two lines")
            << QStringLiteral("4") << QStringLiteral("07") << QList<QByteArray>{"A", "B"}
            << QByteArray("\x02L:407:AB\x03");
        QTest::newRow("empty list") << QStringLiteral("2") << QStringLiteral("01")
                                    << QList<QByteArray>{} << QByteArray("\x02L:201:\x03");
        QTest::newRow("empty lines add nothing")
            << QStringLiteral("1") << QStringLiteral("20") << QList<QByteArray>{"", "x1", ""}
            << QByteArray("\x02L:120:x1\x03");
        QTest::newRow("bytes pass unchanged")
            << QStringLiteral("3") << QStringLiteral("05")
            << QList<QByteArray>{QByteArray("\x00\xff", 2), QByteArray("\x03\x02\x80", 3)}
            << QByteArray("\x02L:305:\x00\xff\x03\x02\x80\x03", 13);
    }
    void recordRunsTheLinesTogether() {
        QFETCH(QString, colour);
        QFETCH(QString, time);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QByteArray, record);
        QCOMPARE(stations::listRecord(colour, time, lines), record);
    }
};

QTEST_GUILESS_MAIN(ListRecordTest)
#include "tst_listrecord.moc"
