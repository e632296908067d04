/*
 * Lets the user edit one macro's repeat count, speed and play-while-held flag, and keeps the
 * result only once it has passed its check. The constructor fills the fields from a MacroEdit and
 * keeps a copy in m_edit; accept() reads the fields as typed, has ReadMacroEdit judge the numbers,
 * and then replaces that copy. After Cancel, Edit() still gives the values that were passed in.
 */
#include "ui/qt/macro_properties_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

#include <limits>
#include <QVBoxLayout>

#include "worksheet/worksheet_data.h"

namespace loopdeck {

namespace {

// The spin boxes take any whole number, so that a value out of range is
// refused in words rather than changed without one.
constexpr int kTypedMax = std::numeric_limits<int>::max();

// The number a spin box holds as typed; nullopt when it holds none.
std::optional<std::uint64_t> TypedNumber(const QSpinBox& box) {
    QString text = box.cleanText();
    // While the special text shows, the box holds words rather than digits, so this case answers 0
    // itself. Otherwise cleanText() has already dropped the suffix: a box showing "150%" gives
    // "150" and so 150.
    if (!box.specialValueText().isEmpty() && box.text() == box.specialValueText())
        return std::uint64_t{0};
    return ReadDecimal(text.toStdString());
}

} // namespace

CMacroPropertiesDialog::CMacroPropertiesDialog(const MacroRow& row, const MacroEdit& edit,
                                               QWidget* parent)
    : QDialog(parent), m_edit(edit) {
    setObjectName(QStringLiteral("macroProperties"));
    setWindowTitle(tr("Macro properties"));

    QString title = QString::fromStdString(row.trigger);
    if (!row.name.empty())
        title += QStringLiteral(" \u2013 ") + QString::fromStdString(row.name);
    auto* macro = new QLabel(title);
    macro->setObjectName(QStringLiteral("macro"));
    // Left to detect the format itself, the label would render a macro name that looks like HTML
    // as rich text.
    macro->setTextFormat(Qt::PlainText);

    m_repeat = new QSpinBox;
    m_repeat->setObjectName(QStringLiteral("repeat"));
    // The range comes before setValue, which clamps to it: under a spin box's default of 0 to 99,
    // a stored count of 250 would turn into 99.
    m_repeat->setRange(static_cast<int>(worksheet::kRepeatUntilStopped), kTypedMax);
    // The lowest value stands for a repeat count of none.
    m_repeat->setSpecialValueText(tr("until stopped"));
    m_repeat->setValue(static_cast<int>(edit.repeat));
    m_repeat->setToolTip(tr("How many times the macro plays when its trigger is pressed; "
                            "\"until stopped\" plays it until the trigger is held down again."));

    m_speed = new QSpinBox;
    m_speed->setObjectName(QStringLiteral("speed"));
    m_speed->setRange(0, kTypedMax);
    m_speed->setSingleStep(10);
    m_speed->setSuffix(tr("%"));
    m_speed->setValue(static_cast<int>(edit.speed));
    m_speed->setToolTip(tr("Percent of the recorded speed: 200% plays twice as fast."));

    m_whileHeld = new QCheckBox(tr("Play while held"));
    m_whileHeld->setObjectName(QStringLiteral("whileHeld"));
    m_whileHeld->setChecked(edit.whileHeld);
    m_whileHeld->setToolTip(tr("The macro plays from the moment every key of its trigger is down "
                               "until one comes up."));
    auto* heldHint = new QLabel(tr("The trigger's keys stay down in the program the macro plays "
                                   "into: pick a trigger without Ctrl, Alt, Shift or the Windows "
                                   "key."));
    heldHint->setObjectName(QStringLiteral("whileHeldHint"));
    heldHint->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(tr("Repeat count:"), m_repeat);
    form->addRow(tr("Speed:"), m_speed);
    form->addRow(m_whileHeld);
    form->addRow(heldHint);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(macro);
    layout->addLayout(form);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_repeat->setFocus();
    m_repeat->selectAll();
}

void CMacroPropertiesDialog::accept() {
    MacroEdit read = m_edit;
    // The name has no field here, so the stored one goes through the check. The values land in a
    // local copy, so a refusal leaves m_edit as it was.
    const std::optional<MacroEditRefusal> refusal =
        ReadMacroEdit(m_edit.name, TypedNumber(*m_repeat), TypedNumber(*m_speed), read);
    if (refusal) {
        QMessageBox::warning(this, tr("Loopdeck"), QString::fromStdString(refusal->text));
        // Any refusal that is not about the speed puts the focus on the repeat count.
        QSpinBox* field = refusal->field == MacroField::Speed ? m_speed : m_repeat;
        field->setFocus();
        field->selectAll();
        return;
    }
    read.whileHeld = m_whileHeld->isChecked();
    // Stored before the base class closes the dialog, so that Edit() is up to date for whatever
    // handles the accepted signal.
    m_edit = read;
    QDialog::accept();
}

} // namespace loopdeck
