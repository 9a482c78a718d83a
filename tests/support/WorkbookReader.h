#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTest>

// A workbook as another program reads it: python3 with openpyxl runs
// read-workbook.py next to this header and prints the sheets as JSON. Empty
// when the workbook cannot be read. Debian's own python3, where
// python3-openpyxl installs the module, not whichever comes first on PATH.
inline QJsonObject readWorkbook(const QString& path) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QFINDTESTDATA("read-workbook.py"), path});
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// A workbook too large to hold, as openpyxl reads it in read-only mode
// (read-workbook-rows.py): per sheet its "name", number of "rows", and its
// "first" and "last" two rows, each a list of the cells' values as text.
inline QJsonObject readWorkbookRows(const QString& path) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QFINDTESTDATA("read-workbook-rows.py"), path});
    if (!python.waitForFinished(600000) || python.exitStatus() != QProcess::NormalExit ||
        python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The sheet of that name, as readWorkbook() gives it.
inline QJsonObject workbookSheet(const QJsonObject& workbook, const QString& name) {
    for (const QJsonValue& sheet : workbook.value(QStringLiteral("sheets")).toArray()) {
        if (sheet.toObject().value(QStringLiteral("name")).toString() == name)
            return sheet.toObject();
    }
    return {};
}

// One cell of a sheet, counted from 0: its "type", "value" and "format".
inline QJsonObject workbookCell(const QJsonObject& sheet, int row, int column) {
    return sheet.value(QStringLiteral("rows")).toArray().at(row).toArray().at(column).toObject();
}
