/*
 * Builds the named widgets and button boxes the window's dialogs are made of. Each widget is
 * created with a parent, so Qt's object tree deletes it with that parent and the caller never
 * frees it.
 */
#include "app/dialog_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QSpinBox>

namespace corvane {

void NameDialog(QDialog& dialog, const QString& title, const QString& name) {
    dialog.setWindowTitle(title);
    dialog.setObjectName(name);
}

QDialogButtonBox* OkCancelButtons(QDialog& dialog) {
    // Parented to the dialog and wired to accept and reject, so OK ends exec() with Accepted and
    // Cancel with Rejected.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

QCheckBox* NamedCheckBox(QWidget* parent, const QString& name, const QString& text, bool checked,
                         const QString& tip) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    box->setChecked(checked);
    box->setToolTip(tip);
    return box;
}

QComboBox* NamedComboBox(QWidget* parent, const QString& name, const QStringList& items,
                         int current, const QString& tip) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    box->setCurrentIndex(current);
    // An empty tip leaves the list without a tool tip, while the check and spin boxes always set
    // theirs.
    if (!tip.isEmpty()) box->setToolTip(tip);
    return box;
}

QSpinBox* NamedSpinBox(QWidget* parent, const QString& name, int low, int high, int value,
                       const QString& tip) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    // The range is set before the value, since QSpinBox starts at 0 to 99 and would clamp a value
    // of 500 set first to 99.
    box->setRange(low, high);
    box->setGroupSeparatorShown(false);
    box->setValue(value);
    box->setToolTip(tip);
    return box;
}

QLabel* PlainLabel(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace corvane
