#include "engine/platform/Numeric.h"

#include <QLocale>
#include <QTest>

#include <cmath>

namespace {

// numeric::format as it was first written: QString::number on the rounded
// value. The faster one must give exactly its texts.
QString previousFormat(double number, const QString& pattern) {
    const qsizetype point = pattern.indexOf(u'.');
    const QString integerPattern = point < 0 ? pattern : pattern.left(point);
    const QString fractionPattern = point < 0 ? QString() : pattern.mid(point + 1);
    const int minIntegerDigits = int(integerPattern.count(u'0'));
    const int maxFractionDigits = int(fractionPattern.size());
    const int minFractionDigits = int(fractionPattern.count(u'0'));
    if (!std::isfinite(number))
        number = 0.0;
    const double scale = std::pow(10.0, maxFractionDigits);
    const double rounded = std::round(std::fabs(number) * scale) / scale;
    const bool negative = number < 0 && rounded != 0.0;
    QString digits = QString::number(rounded, 'f', maxFractionDigits);
    QString integerPart = digits;
    QString fractionPart;
    if (maxFractionDigits > 0) {
        const qsizetype dot = digits.indexOf(u'.');
        integerPart = digits.left(dot);
        fractionPart = digits.mid(dot + 1);
        while (fractionPart.size() > minFractionDigits && fractionPart.endsWith(u'0'))
            fractionPart.chop(1);
    }
    if (integerPart == QStringLiteral("0") && minIntegerDigits == 0)
        integerPart.clear();
    while (integerPart.size() < minIntegerDigits)
        integerPart.prepend(u'0');
    QString result = negative ? QStringLiteral("-") : QString();
    result += integerPart;
    if (!fractionPart.isEmpty())
        result += QLocale::system().decimalPoint().front() + fractionPart;
    return result;
}

} // namespace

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
        QTest::newRow("elapsed just below a half")
            << 1.005 << QStringLiteral("##0.00") << QStringLiteral("1.00");
        QTest::newRow("elapsed a day back")
            << -86399.995 << QStringLiteral("##0.00") << QStringLiteral("-86400.00");
        QTest::newRow("optional digits dropped")
            << 3.1 << QStringLiteral("#.##") << QStringLiteral("3.1");
        QTest::newRow("zero with optional digits only")
            << 0.0 << QStringLiteral("#.##") << QString();
        QTest::newRow("second point counts as a digit")
            << 1.23456 << QStringLiteral("0.0.0") << QStringLiteral("1.235");
        QTest::newRow("not a number")
            << std::nan("") << QStringLiteral("0.00") << QStringLiteral("0.00");
        QTest::newRow("beyond exact integers") << 12345678901234567.0 << QStringLiteral("0.00")
                                               << QStringLiteral("12345678901234568.00");
        QTest::newRow("seventeen fraction digits") << 0.5 << QStringLiteral("0.00000000000000000")
                                                   << QStringLiteral("0.50000000000000000");
    }
    void format() {
        QFETCH(double, number);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QCOMPARE(numeric::format(number, pattern), withUserPoint(text));
        QCOMPARE(numeric::format(number, pattern), previousFormat(number, pattern));
    }

    // Elapsed times come from single-precision seconds of the day; every
    // pattern the tool uses, over values around every rounding step.
    void formatWritesWhatItAlwaysWrote_data() {
        QTest::addColumn<QString>("pattern");
        for (const char* pattern : {"##0.00", "0", "00", "000000", "#.##", "0.0#", "#"})
            QTest::newRow(pattern) << QString::fromLatin1(pattern);
    }
    void formatWritesWhatItAlwaysWrote() {
        QFETCH(QString, pattern);
        int compared = 0;
        for (int step = -200000; step <= 200000; ++step) {
            const float seconds = float(step) * 0.4321f;
            for (const double number :
                 {double(seconds), double(step) / 200.0 + 0.005, double(step) * 1e9 + 0.5}) {
                QCOMPARE(numeric::format(number, pattern), previousFormat(number, pattern));
                ++compared;
            }
        }
        QCOMPARE(compared, 3 * 400001);
    }
};

QTEST_GUILESS_MAIN(NumericTest)
#include "tst_numeric.moc"
