#include "ui/qt/macro_properties_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "worksheet/worksheet_data.h"

namespace loopdeck {

CMacroPropertiesDialog::CMacroPropertiesDialog(const MacroRow& row, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("macroProperties"));
    setWindowTitle(tr("Macro properties"));

    QString title = QString::fromStdString(row.trigger);
    if (!row.name.empty())
        title += QStringLiteral(" \u2013 ") + QString::fromStdString(row.name);
    auto* macro = new QLabel(title);
    macro->setObjectName(QStringLiteral("macro"));
    macro->setTextFormat(Qt::PlainText);

    m_repeat = new QSpinBox;
    m_repeat->setObjectName(QStringLiteral("repeat"));
    m_repeat->setRange(static_cast<int>(worksheet::kRepeatUntilStopped),
                       static_cast<int>(worksheet::kMaxRepeat));
    // The lowest value stands for a repeat count of none.
    m_repeat->setSpecialValueText(tr("until stopped"));
    m_repeat->setValue(static_cast<int>(row.repeat));
    m_repeat->setToolTip(tr("How many times the macro plays when its trigger is pressed; "
                            "\"until stopped\" plays it until the trigger is held down again."));

    m_speed = new QSpinBox;
    m_speed->setObjectName(QStringLiteral("speed"));
    m_speed->setRange(static_cast<int>(worksheet::kMinSpeed),
                      static_cast<int>(worksheet::kMaxSpeed));
    m_speed->setSingleStep(10);
    m_speed->setSuffix(tr("%"));
    m_speed->setValue(static_cast<int>(row.speedPercent));
    m_speed->setToolTip(tr("Percent of the recorded speed: 200% plays twice as fast."));

    auto* form = new QFormLayout;
    form->addRow(tr("Repeat count:"), m_repeat);
    form->addRow(tr("Speed:"), m_speed);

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

std::uint32_t CMacroPropertiesDialog::Repeat() const {
    return static_cast<std::uint32_t>(m_repeat->value());
}

std::uint32_t CMacroPropertiesDialog::Speed() const {
    return static_cast<std::uint32_t>(m_speed->value());
}

} // namespace loopdeck
