/*
 * Tests textfiles, a numbered-file layer. freeFile hands out a number, openForInput or
 * openForOutput binds it to a path, lineInput and atEnd read lines, print writes records and close
 * releases the number. Failures come back as an ErrorResult that is true when an error occurred
 * and carries an errors:: number.
 */
#include "engine/platform/TextFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TextFilesTest : public QObject {
    Q_OBJECT

private:
    // One temporary directory for the whole test object, so every slot and data row writes its
    // files into it.
    QTemporaryDir dir_;

    // WriteOnly truncates, so writing "list.txt" again for each data row replaces the previous
    // content. Returns the full path for the open calls.
    QString write(const QString& name, const QByteArray& content) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return path;
    }

    // Reads until atEnd, so a file is read whole whatever its line ends.
    static QList<QByteArray> readAllLines(int number) {
        QList<QByteArray> lines;
        while (!textfiles::atEnd(number))
            lines.append(textfiles::lineInput(number));
        return lines;
    }

private Q_SLOTS:
    // CRLF, a lone CR and a lone LF each end a line, while LF followed by CR counts as two ends
    // with an empty line between. A last line without an end is still read, an empty file gives no
    // lines, and NUL or high bytes pass through.
    void linesEndAtCrLfLoneCrOrLoneLf_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{};
        QTest::newRow("crlf lines")
            << QByteArray("a\r\nb\r\nc\r\n") << QList<QByteArray>{"a", "b", "c"};
        QTest::newRow("lone cr") << QByteArray("a\rb\r") << QList<QByteArray>{"a", "b"};
        QTest::newRow("last line without terminator")
            << QByteArray("a\r\nb") << QList<QByteArray>{"a", "b"};
        QTest::newRow("empty lines kept")
            << QByteArray("\r\n\r\nx\r\n") << QList<QByteArray>{"", "", "x"};
        QTest::newRow("lone lf") << QByteArray("a\nb\n") << QList<QByteArray>{"a", "b"};
        QTest::newRow("lf, cr lf and cr mixed")
            << QByteArray("a\nb\r\nc\rd") << QList<QByteArray>{"a", "b", "c", "d"};
        QTest::newRow("lf cr is two line ends")
            << QByteArray("a\n\rb") << QList<QByteArray>{"a", "", "b"};
        QTest::newRow("bytes pass unchanged") << QByteArray("\x00\xff\x80\r\n", 5)
                                              << QList<QByteArray>{QByteArray("\x00\xff\x80", 3)};
    }
    void linesEndAtCrLfLoneCrOrLoneLf() {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, lines);
        const int number = textfiles::freeFile();
        QVERIFY(!textfiles::openForInput(number, write(QStringLiteral("list.txt"), content)));
        QCOMPARE(readAllLines(number), lines);
        textfiles::close(number);
    }

    // Output empties the file first. print appends CRLF after each record and leaves LFs inside
    // the text as they are: "\nline\n" is stored as "\nline\n\r\n".
    void recordsEndWithCrLfAndOutputEmptiesTheFile() {
        const QString path = write(QStringLiteral("log"), "old content that must go");
        const int number = textfiles::freeFile();
        QVERIFY(!textfiles::openForOutput(number, path));
        QVERIFY(!textfiles::print(number, "\nline\n"));
        QVERIFY(!textfiles::print(number, "x"));
        textfiles::close(number);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("\nline\n\r\nx\r\n"));
    }

    void numbersAreHandedOutAndReleased() {
        const QString path = write(QStringLiteral("a.txt"), "a");
        const int first = textfiles::freeFile();
        QVERIFY(!textfiles::openForInput(first, path));
        const int second = textfiles::freeFile();
        // A number that is open is not handed out again.
        QVERIFY(second != first);
        // The same file open twice for reading: both read it whole.
        QVERIFY(!textfiles::openForInput(second, path));
        QCOMPARE(textfiles::lineInput(first), QByteArray("a"));
        QCOMPARE(textfiles::lineInput(second), QByteArray("a"));
        textfiles::close(first);
        // Closing an already closed number is expected to do no harm; afterwards freeFile hands
        // the released number out again.
        textfiles::close(first);
        QCOMPARE(textfiles::freeFile(), first);
        textfiles::close(second);
    }

    void failuresAreNumbered() {
        const int number = textfiles::freeFile();
        const ErrorResult missing =
            textfiles::openForInput(number, dir_.filePath(QStringLiteral("none.txt")));
        QVERIFY(missing);
        QCOMPARE(missing->number, errors::kFileNotFound);
        // A failed open leaves the number unbound, so the same number can be tried for output
        // next.
        QVERIFY(!textfiles::isOpen(number));

        const ErrorResult unwritable =
            textfiles::openForOutput(number, dir_.filePath(QStringLiteral("no/such/dir/log")));
        QVERIFY(unwritable);
        QCOMPARE(unwritable->number, errors::kPathFileAccessError);

        // The number was never opened successfully, so print reports a bad file number.
        const ErrorResult notOpen = textfiles::print(number, "x");
        QVERIFY(notOpen);
        QCOMPARE(notOpen->number, errors::kBadFileNumber);
    }
};

QTEST_GUILESS_MAIN(TextFilesTest)
#include "tst_textfiles.moc"
