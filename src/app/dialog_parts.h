#pragma once
// What the window's dialogs are built of: each control is named (tests and the
// screenshot find it by that name) and explained by its tool tip.

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QDialog;
class QDialogButtonBox;
class QLabel;
class QSpinBox;
class QWidget;

namespace corvane {

// The dialog's title and object name.
void NameDialog(QDialog& dialog, const QString& title, const QString& name);
// OK and Cancel, which accept and reject `dialog`.
QDialogButtonBox* OkCancelButtons(QDialog& dialog);
QCheckBox* NamedCheckBox(QWidget* parent, const QString& name, const QString& text, bool checked,
                         const QString& tip);
// A pick-only list of `items` with `current` chosen.
QComboBox* NamedComboBox(QWidget* parent, const QString& name, const QStringList& items,
                         int current, const QString& tip = {});
// A whole number from `low` to `high`, written without group separators.
QSpinBox* NamedSpinBox(QWidget* parent, const QString& name, int low, int high, int value,
                       const QString& tip);
// A label for figures and messages: plain text, wrapped, selectable with the mouse.
QLabel* PlainLabel(QWidget* parent, const QString& name);

} // namespace corvane
