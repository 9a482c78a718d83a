/*
 * Tests the automatic port choice. session::theAnsweringPort takes the probed ports and returns a
 * variant. The variant holds either the one ProbedPort whose device answered or a QString refusal
 * that lists what each port answered. session::foundAt turns a chosen port into the line that says
 * where the device was found.
 */
#include "engine/session/PortChoice.h"

#include <QTest>

using namespace Qt::StringLiterals;
using session::ProbedPort;

// QTest can only carry ProbedPort in data columns such as QList<ProbedPort> once it is a
// registered metatype.
Q_DECLARE_METATYPE(ProbedPort)

namespace {

// A port whose device replied has an identity and an empty error text. The path is numbered one
// lower than the port, so port 2 gives /dev/ttyUSB1.
ProbedPort answered(int number, const QString& identity) {
    return {{number, u"/dev/ttyUSB%1"_s.arg(number - 1)}, {identity, QString()}};
}

// A port with no reply has an empty identity and an error text, which the refusal repeats after
// the port and path.
ProbedPort silent(int number) {
    return {{number, u"/dev/ttyUSB%1"_s.arg(number - 1)},
            {QString(), u"keine Antwort innerhalb von 0,5 s"_s}};
}

} // namespace

// --port auto takes the one port where a handset answered and otherwise
// says why not, with what every port answered.
class PortChoiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theOnlyAnsweringPortIsTaken() {
        const auto chosen =
            session::theAnsweringPort({silent(1), answered(2, u"KRN11B000042 B"_s), silent(3)});
        QVERIFY(std::holds_alternative<ProbedPort>(chosen));
        QCOMPARE(std::get<ProbedPort>(chosen).port, (session::Port{2, u"/dev/ttyUSB1"_s}));
        QCOMPARE(session::foundAt(std::get<ProbedPort>(chosen)),
                 u"Gerät KRN11B000042 B an Port 2 (/dev/ttyUSB1)"_s);
    }

    void noneOrSeveralIsRefusedWithTheList_data() {
        QTest::addColumn<QList<ProbedPort>>("probed");
        QTest::addColumn<QString>("refusal");
        // An empty probe list has its own wording, which points to the port listing instead of
        // giving an empty list.
        QTest::newRow("no port has a device")
            << QList<ProbedPort>{}
            << u"An keinem Port antwortet ein Gerät: an keiner Nummer steht ein Gerät "
               "(krn-pp ports zeigt die Geräte)"_s;
        // Each silent port gets its own indented line in probe order. The lines are joined by
        // newlines with none after the last one.
        QTest::newRow("none answers") << QList<ProbedPort>{silent(1), silent(4)}
                                      << u"An keinem Port antwortet ein Gerät:\n"
                                         "  Port 1 (/dev/ttyUSB0): keine Antwort innerhalb von "
                                         "0,5 s\n"
                                         "  Port 4 (/dev/ttyUSB3): keine Antwort innerhalb von "
                                         "0,5 s"_s;
        // The refusal states how many ports answered and lists only those ports. Silent port 2 is
        // left out.
        QTest::newRow("two answer")
            << QList<ProbedPort>{answered(1, u"KRN11B000001 B"_s), silent(2),
                                 answered(3, u"KRN11M000003 M"_s)}
            << u"An 2 Ports antwortet ein Gerät, einer ist mit --port zu wählen:\n"
               "  Port 1 (/dev/ttyUSB0): KRN11B000001 B\n"
               "  Port 3 (/dev/ttyUSB2): KRN11M000003 M"_s;
    }
    void noneOrSeveralIsRefusedWithTheList() {
        QFETCH(QList<ProbedPort>, probed);
        QFETCH(QString, refusal);
        const auto chosen = session::theAnsweringPort(probed);
        QVERIFY(std::holds_alternative<QString>(chosen));
        QCOMPARE(std::get<QString>(chosen), refusal);
    }
};

QTEST_APPLESS_MAIN(PortChoiceTest)
#include "tst_portchoice.moc"
