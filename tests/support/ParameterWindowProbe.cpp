/*
 * Finds the parameter window's controls by object name and reads or sets them as a user would. The
 * boxes go as a list in kBoxes order, and the switches go as a string of '1' and '0' in kSwitches
 * order. Each switch is a radio pair named after it with "_0" and "_1".
 */
#include "ParameterWindowProbe.h"

#include "windows/parameters/Parameter.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace Qt::StringLiterals;

namespace parameterprobe {

const QStringList kBoxes = {u"anr1"_s, u"anr2"_s, u"abt2"_s,  u"abt3"_s,
                            u"tsna"_s, u"feld"_s, u"tlage"_s, u"truhe"_s};
const QStringList kSwitches = {u"o_alarm"_s, u"o_lage"_s, u"o_ruhe"_s, u"o_rscan"_s};

QLineEdit* box(Parameter* window, const QString& name) {
    return window->findChild<QLineEdit*>(name);
}

QStringList boxTexts(Parameter* window) {
    QStringList texts;
    for (const QString& name : kBoxes)
        texts.append(box(window, name)->text());
    return texts;
}

void setBoxes(Parameter* window, const QStringList& texts) {
    // Expects at least as many texts as kBoxes holds.
    for (qsizetype i = 0; i < kBoxes.size(); ++i)
        box(window, kBoxes[i])->setText(texts[i]);
}

QRadioButton* optionButton(Parameter* window, const QString& pair, int index) {
    // For example, pair "o_alarm" with index 0 looks up "o_alarm_0".
    return window->findChild<QRadioButton*>(u"%1_%2"_s.arg(pair).arg(index));
}

QString switchStates(Parameter* window) {
    QString states;
    for (const QString& name : kSwitches) {
        const bool on = optionButton(window, name, 0)->isChecked();
        const bool off = optionButton(window, name, 1)->isChecked();
        // Exactly one checked button of the pair gives its digit, so "Ein" checked and "Aus"
        // unchecked gives '1'. Both checked or neither checked gives '?'.
        states += on != off ? (on ? u'1' : u'0') : u'?';
    }
    return states;
}

void selectSwitches(Parameter* window, const QString& states) {
    for (qsizetype i = 0; i < kSwitches.size(); ++i)
        optionButton(window, kSwitches[i], states[i] == u'1' ? 0 : 1)->setChecked(true);
}

QPushButton* button(QWidget* window, const QString& name) {
    return window->findChild<QPushButton*>(name);
}

void click(QWidget* window, const QString& name) {
    button(window, name)->click();
}

} // namespace parameterprobe
