#pragma once

#include <QString>
#include <QStringList>

class Parameter;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// Reads and sets the parameter window's entries by their control names, as a
// user sees and types them.
namespace parameterprobe {

// The entry boxes, in the order of the record.
extern const QStringList kBoxes;
// In the order of the bits 0x01, 0x02, 0x04, 0x08 of the switch byte.
extern const QStringList kSwitches;

QLineEdit* box(Parameter* window, const QString& name);
QStringList boxTexts(Parameter* window);
void setBoxes(Parameter* window, const QStringList& texts);

// `index` 0 is "Ein", 1 is "Aus".
QRadioButton* optionButton(Parameter* window, const QString& pair, int index);
// "1" for a switch on "Ein", "0" on "Aus"; "?" when the pair is not one of both.
QString switchStates(Parameter* window);
void selectSwitches(Parameter* window, const QString& states);

QPushButton* button(QWidget* window, const QString& name);
void click(QWidget* window, const QString& name);

} // namespace parameterprobe
