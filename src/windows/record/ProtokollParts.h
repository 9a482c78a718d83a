#pragma once

#include "engine/record/ChartData.h"
#include "engine/record/Row.h"
#include "engine/record/Summary.h"
#include "engine/record/Workbook.h"

#include <QList>
#include <QString>

class QWidget;

// What the "Protokoll" window needs of Qt Charts and libxlsxwriter lives in a
// module of its own, libkrn_pp_protokoll.so, loaded when the window is first
// opened: linked into the window tool, those libraries (and OpenGL with Qt
// Charts) would be loaded at every start although few users open the window.
// The module is looked for next to the executable (the build tree) and in
// ../lib/krn-pp/modules beside it (the installed tool).
namespace record {

struct ProtokollParts {
    // An empty chart view, a child of `parent`, for drawChart.
    QWidget* (*newChart)(QWidget* parent);
    // Replaces what a view from newChart shows with the handsets of `data`.
    void (*drawChart)(QWidget* chart, const ChartData& data);
    // As record::writeWorkbook.
    QString (*writeWorkbook)(const QString& path, const RowSource& rows,
                             const QList<DaySummary>& days);
};

// Loads the module on the first call. Null when it cannot be loaded; then
// `problem` says why, in German.
const ProtokollParts* protokollParts(QString* problem);

} // namespace record
