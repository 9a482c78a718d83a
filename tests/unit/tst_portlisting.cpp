/*
 * Tests how serial ports are listed. portlist::entries maps each port number to a device: the
 * KRN_PP_COM<N> environment variables come first, then a list of SystemDevice values.
 * portlist::columns and portlist::summary turn one PortEntry into table cells and a one-line text.
 * portmap::adapterSerialNumber finds a USB adapter's serial number in a sysfs tree. The mapping
 * reads the environment, so each test clears those variables before and after it runs. The last
 * two tests create real files, links and folders in a temporary directory, because the code
 * resolves links and checks whether paths exist.
 */
#include "engine/platform/PortListing.h"
#include "engine/platform/PortMap.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using portlist::PortEntry;
using portmap::SystemDevice;

Q_DECLARE_METATYPE(PortEntry)

namespace {

// Adapters as QSerialPortInfo describes them on Linux.
const SystemDevice kFtdi{u"/dev/ttyUSB0"_s, u"FTDI"_s, u"FT232R USB UART"_s,
                         u"A50285BI"_s,     0x0403,    0x6001};
// This adapter names its maker and product but has no serial number.
const SystemDevice kProlific{u"/dev/ttyUSB1"_s,
                             u"Prolific Technology Inc."_s,
                             u"USB-Serial Controller"_s,
                             QString(),
                             0x067b,
                             0x2303};
// This adapter has only its USB vendor and product ids, so the listing must fall back to those
// numbers.
const SystemDevice kUnnamed{u"/dev/ttyUSB2"_s, QString(), QString(), QString(), 0x1a86, 0x7523};
// This adapter has a maker and a serial number but neither a product text nor a product id.
const SystemDevice kCdc{
    u"/dev/ttyACM0"_s, u"Arduino (www.arduino.cc)"_s, QString(), u"7543"_s, 0x2341, std::nullopt};
// A port with no texts and no USB ids, as a built-in port reports itself.
const SystemDevice kBuiltIn{u"/dev/ttyS0"_s, QString(),    QString(),
                            QString(),       std::nullopt, std::nullopt};

// Unsets KRN_PP_COM1 up to portmap::kHighestPort. Without this, a variable set by an earlier test
// or by the shell could remap a number in the next test.
void clearPortVariables() {
    for (int number = 1; number <= portmap::kHighestPort; ++number)
        qunsetenv(("KRN_PP_COM" + QByteArray::number(number)).constData());
}

} // namespace

// The texts the port dialog and `krn-pp ports` show for a port.
class PortListingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { clearPortVariables(); }
    void cleanup() { clearPortVariables(); }

    void shownTexts_data() {
        QTest::addColumn<PortEntry>("entry");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QString>("summary");
        // The columns are number, location, maker, product and serial. The summary joins maker and
        // product with a space and adds ", Seriennummer" only when a serial exists.
        QTest::newRow("FTDI adapter")
            << PortEntry{1, kFtdi.location, true, kFtdi}
            << QStringList{u"1"_s, u"/dev/ttyUSB0"_s, u"FTDI"_s, u"FT232R USB UART"_s,
                           u"A50285BI"_s}
            << u"1 – /dev/ttyUSB0: FTDI FT232R USB UART, Seriennummer A50285BI"_s;
        QTest::newRow("adapter without serial number")
            << PortEntry{2, kProlific.location, true, kProlific}
            << QStringList{u"2"_s, u"/dev/ttyUSB1"_s, u"Prolific Technology Inc."_s,
                           u"USB-Serial Controller"_s, QString()}
            << u"2 – /dev/ttyUSB1: Prolific Technology Inc. USB-Serial Controller"_s;
        // With no maker or product text, the ids fill those columns in lowercase hex without a
        // prefix: 0x1a86 becomes "Hersteller-ID 1a86".
        QTest::newRow("adapter that names nothing: its USB ids")
            << PortEntry{3, kUnnamed.location, true, kUnnamed}
            << QStringList{u"3"_s, u"/dev/ttyUSB2"_s, u"Hersteller-ID 1a86"_s, u"Produkt-ID 7523"_s,
                           QString()}
            << u"3 – /dev/ttyUSB2: Hersteller-ID 1a86 Produkt-ID 7523"_s;
        // With no product text, the summary puts the comma directly after the maker, with no space
        // in between.
        QTest::newRow("maker and serial number, no product")
            << PortEntry{4, kCdc.location, true, kCdc}
            << QStringList{u"4"_s, u"/dev/ttyACM0"_s, u"Arduino (www.arduino.cc)"_s, QString(),
                           u"7543"_s}
            << u"4 – /dev/ttyACM0: Arduino (www.arduino.cc), Seriennummer 7543"_s;
        QTest::newRow("built-in port")
            << PortEntry{5, kBuiltIn.location, true, kBuiltIn}
            << QStringList{u"5"_s, u"/dev/ttyS0"_s, QString(), QString(), QString()}
            << u"5 – /dev/ttyS0"_s;
        // An empty SystemDevice marked present shows only number and path; every detail column
        // stays empty.
        QTest::newRow("pseudo-terminal the system does not list")
            << PortEntry{6, u"/dev/pts/4"_s, true, SystemDevice{}}
            << QStringList{u"6"_s, u"/dev/pts/4"_s, QString(), QString(), QString()}
            << u"6 – /dev/pts/4"_s;
        // A device marked not present gets "(nicht angeschlossen)" after its path, in both the
        // column and the summary.
        QTest::newRow("named device not there")
            << PortEntry{7, u"/dev/serial/by-id/usb-FTDI"_s, false, SystemDevice{}}
            << QStringList{u"7"_s, u"/dev/serial/by-id/usb-FTDI (nicht angeschlossen)"_s, QString(),
                           QString(), QString()}
            << u"7 – /dev/serial/by-id/usb-FTDI (nicht angeschlossen)"_s;
        // An entry with an empty location and not present shows "kein Gerät" in place of a path.
        QTest::newRow("no device")
            << PortEntry{16, QString(), false, SystemDevice{}}
            << QStringList{u"16"_s, u"kein Gerät"_s, QString(), QString(), QString()}
            << u"16 – kein Gerät"_s;
    }
    void shownTexts() {
        QFETCH(PortEntry, entry);
        QFETCH(QStringList, columns);
        QFETCH(QString, summary);
        QCOMPARE(portlist::columns(entry), columns);
        // The number of cells must equal the number of column titles so that table rows line up
        // with the header.
        QCOMPARE(portlist::columns(entry).size(), portlist::columnTitles().size());
        QCOMPARE(portlist::summary(entry), summary);
    }

    // Numbers map as they do for opening a port: KRN_PP_COM<N> first, else
    // the N-th device listed. A named device gets the details of the listed
    // one it is or leads to; one the system does not list is there when its
    // path is.
    void everyNumberGetsItsDeviceAndItsDetails() {
        // Plain files and a symbolic link give the mapping real paths whose existence it can check
        // and whose links it can follow.
        const QTemporaryDir dir;
        const QString listed = dir.filePath(u"ttyUSB7"_s);
        QVERIFY(QFile(listed).open(QIODevice::WriteOnly));
        const QString byId = dir.filePath(u"usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"_s);
        // byId is a link to listed, so port 4 must follow it and take the details of the device at
        // listed.
        QVERIFY(QFile::link(listed, byId));
        const QString unlisted = dir.filePath(u"pts-9"_s);
        QVERIFY(QFile(unlisted).open(QIODevice::WriteOnly));
        const QString unplugged = dir.filePath(u"usb-Prolific-if00-port0"_s);
        // The first device is moved to the real file's path so that the link resolves to a listed
        // device.
        SystemDevice linked = kFtdi;
        linked.location = listed;
        // Port 2 names an existing file the system does not list, so it is present with empty
        // details.
        qputenv("KRN_PP_COM2", unlisted.toLocal8Bit());
        qputenv("KRN_PP_COM4", byId.toLocal8Bit());
        qputenv("KRN_PP_COM5", kUnnamed.location.toLocal8Bit());
        // Port 7 names a path that was never created, so it is not present.
        qputenv("KRN_PP_COM7", unplugged.toLocal8Bit());

        // Ports without a variable take the N-th device in this list: port 1 takes the first and
        // port 3 the third. Port 6 gets nothing because the list holds only five devices.
        const QList<PortEntry> entries =
            portlist::entries({linked, kProlific, kUnnamed, kCdc, kBuiltIn});

        // Every port number gets an entry, 16 here, even though only seven are mapped.
        QCOMPARE(entries.size(), 16);
        const QList<PortEntry> expected = {{1, listed, true, linked},
                                           {2, unlisted, true, {}},
                                           {3, kUnnamed.location, true, kUnnamed},
                                           {4, byId, true, linked},
                                           {5, kUnnamed.location, true, kUnnamed},
                                           {6, QString(), false, {}},
                                           {7, unplugged, false, {}}};
        for (const PortEntry& entry : expected)
            QCOMPARE(entries.at(entry.number - 1), entry);
        // Ports 8 to 16 have no variable and no listed device, so each one is empty and not
        // present.
        for (int number = 8; number <= 16; ++number)
            QCOMPARE(entries.at(number - 1), (PortEntry{number, QString(), false, {}}));
    }

    // A sysfs tree as the kernel lays out an FTDI adapter: the tty's device
    // below the USB interface, below the USB device that has idVendor and
    // serial; a built-in port has no USB device above it, a pseudo-terminal
    // no entry at all. The device is named directly or by a link to it.
    void theAdapterSerialNumberComesFromTheUsbDeviceAboveTheTty_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("serial");
        QTest::newRow("USB adapter") << u"ttyUSB0"_s << u"A50285BI"_s;
        QTest::newRow("USB adapter by link") << u"by-id-port0"_s << u"A50285BI"_s;
        QTest::newRow("built-in port") << u"ttyS0"_s << QString();
        QTest::newRow("pseudo-terminal") << u"pts-3"_s << QString();
    }
    void theAdapterSerialNumberComesFromTheUsbDeviceAboveTheTty() {
        QFETCH(QString, device);
        QFETCH(QString, serial);
        const QTemporaryDir dir;
        const QString sysfs = dir.filePath(u"sys"_s);
        // The USB device folder, which holds idVendor and serial. The tty sits below its interface
        // folder 1-2:1.0.
        const QString usb = sysfs + u"/devices/pci0000:00/0000:00:14.0/usb1/1-2"_s;
        const QString port = usb + u"/1-2:1.0/ttyUSB0"_s;
        const QString builtIn = sysfs + u"/devices/platform/serial8250/tty/ttyS0"_s;
        for (const QString& folder : {port, builtIn, sysfs + u"/class/tty/ttyUSB0"_s,
                                      sysfs + u"/class/tty/ttyS0"_s, dir.filePath(u"dev"_s)})
            QVERIFY(QDir().mkpath(folder));
        // The kernel writes these files with a trailing newline, and the expected serial has none.
        // The tty's own serial file holds a different text, so reading from the tty folder instead
        // of the USB device above it would fail.
        for (const auto& [file, text] : {std::pair{usb + u"/idVendor"_s, "0403\n"},
                                         std::pair{usb + u"/serial"_s, "A50285BI\n"},
                                         std::pair{port + u"/serial"_s, "keine USB-Nummer\n"}}) {
            QFile written(file);
            QVERIFY(written.open(QIODevice::WriteOnly));
            written.write(text);
        }
        // The class/tty/<name>/device links are how the code gets from a tty name up into the
        // devices tree.
        QVERIFY(QFile::link(port, sysfs + u"/class/tty/ttyUSB0/device"_s));
        QVERIFY(QFile::link(builtIn, sysfs + u"/class/tty/ttyS0/device"_s));
        // pts-3 has a device file but no class/tty entry, so no serial number can be found for it.
        for (const QString& name : {u"ttyUSB0"_s, u"ttyS0"_s, u"pts-3"_s})
            QVERIFY(QFile(dir.filePath(u"dev/"_s + name)).open(QIODevice::WriteOnly));
        // The link's name differs from the tty's, so the code must follow the link to reach the
        // ttyUSB0 entry.
        QVERIFY(QFile::link(dir.filePath(u"dev/ttyUSB0"_s), dir.filePath(u"dev/by-id-port0"_s)));

        // The sysfs root is passed in, which lets the test point the lookup at this temporary
        // tree.
        QCOMPARE(portmap::adapterSerialNumber(dir.filePath(u"dev/"_s + device), sysfs), serial);
    }
};

QTEST_APPLESS_MAIN(PortListingTest)
#include "tst_portlisting.moc"
