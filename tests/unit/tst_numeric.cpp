#include "platform/Numeric.h"

#include <QLocale>
#include <QTest>

class NumericTest : public QObject {
    Q_OBJECT

    // The formatted decimal separator is the user's own.
    static QString withUserPoint(QString text) {
        return text.replace(u'.', QLocale::system().decimalPoint());
    }

private Q_SLOTS:
    void isNumeric_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numeric");
        QTest::newRow("digits") << QStringLiteral("12") << true;
        QTest::newRow("blanks around") << QStringLiteral("  12 ") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("only blanks") << QStringLiteral("   ") << false;
        QTest::newRow("trailing letter") << QStringLiteral("12a") << false;
        QTest::newRow("letters") << QStringLiteral("x") << false;
        QTest::newRow("negative") << QStringLiteral("-5") << true;
        QTest::newRow("plus sign") << QStringLiteral("+5") << true;
        QTest::newRow("fraction") << QStringLiteral("7.5") << true;
        QTest::newRow("leading point") << QStringLiteral(".5") << true;
        QTest::newRow("exponent") << QStringLiteral("1e3") << true;
        QTest::newRow("exponent without digits") << QStringLiteral("1e") << false;
        QTest::newRow("sign alone") << QStringLiteral("-") << false;
        QTest::newRow("point alone") << QStringLiteral(".") << false;
        QTest::newRow("ampersand") << QStringLiteral("&") << false;
        QTest::newRow("blank inside") << QStringLiteral("1 2") << false;
        QTest::newRow("arabic-indic digits") << QStringLiteral("\u0661\u0662") << false;
    }
    void isNumeric() {
        QFETCH(QString, text);
        QFETCH(bool, numeric);
        QCOMPARE(numeric::isNumeric(text), numeric);
    }

    void value_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("digits") << QStringLiteral("123") << 123.0;
        QTest::newRow("stops at a letter") << QStringLiteral("12a") << 12.0;
        QTest::newRow("blanks anywhere ignored") << QStringLiteral(" 1 2 ") << 12.0;
        QTest::newRow("negative fraction") << QStringLiteral("-3.5") << -3.5;
        QTest::newRow("exponent") << QStringLiteral("1e3") << 1000.0;
        QTest::newRow("empty") << QString() << 0.0;
        QTest::newRow("no number") << QStringLiteral("&") << 0.0;
        QTest::newRow("leading zeros") << QStringLiteral("004711") << 4711.0;
    }
    void value() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(numeric::value(text), value);
    }

    void format_data() {
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::newRow("two digits") << 5.0 << QStringLiteral("00") << QStringLiteral("05");
        QTest::newRow("wider than pattern")
            << 100.0 << QStringLiteral("00") << QStringLiteral("100");
        QTest::newRow("negative keeps digits")
            << -5.0 << QStringLiteral("00") << QStringLiteral("-05");
        QTest::newRow("serial number")
            << 123.0 << QStringLiteral("000000") << QStringLiteral("000123");
        QTest::newRow("three digits") << 60.0 << QStringLiteral("000") << QStringLiteral("060");
        QTest::newRow("elapsed") << 0.12 << QStringLiteral("##0.00") << QStringLiteral("0.12");
        QTest::newRow("elapsed zero") << 0.0 << QStringLiteral("##0.00") << QStringLiteral("0.00");
        QTest::newRow("elapsed rounds half up")
            << 0.125 << QStringLiteral("##0.00") << QStringLiteral("0.13");
        QTest::newRow("elapsed large")
            << 45678.0 << QStringLiteral("##0.00") << QStringLiteral("45678.00");
        QTest::newRow("tiny negative is zero")
            << -0.004 << QStringLiteral("##0.00") << QStringLiteral("0.00");
        QTest::newRow("half away from zero") << 2.5 << QStringLiteral("0") << QStringLiteral("3");
        QTest::newRow("negative half away from zero")
            << -2.5 << QStringLiteral("0") << QStringLiteral("-3");
        QTest::newRow("whole seconds") << 45677.6 << QStringLiteral("0") << QStringLiteral("45678");
    }
    void format() {
        QFETCH(double, number);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QCOMPARE(numeric::format(number, pattern), withUserPoint(text));
    }
};

QTEST_GUILESS_MAIN(NumericTest)
#include "tst_numeric.moc"
