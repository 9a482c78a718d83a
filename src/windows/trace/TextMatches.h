#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// Finding a term in the traffic box's text, without widgets.
namespace textmatches {

// Where `term` occurs in `text`, ignoring case, one match after the other
// without overlapping; none for an empty term.
QList<qsizetype> findAll(QStringView text, QStringView term);

// The match to go to from a position: the first that starts at or after it
// going forward, the last that starts before it going back, wrapping round
// at either end. -1 when there are no matches.
int nearest(const QList<qsizetype>& starts, qsizetype position, bool forward);

// The next index stepping forward or back through `count` matches, wrapping.
int step(int current, int count, bool forward);

// "3 von 17" for the third of 17 matches (current counted from 0), "Keine
// Treffer" when there are none, empty without a term.
QString countText(int current, qsizetype count, bool hasTerm);

} // namespace textmatches
