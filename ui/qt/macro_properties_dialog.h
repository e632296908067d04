// The repeat count and the speed of one macro, in a small dialog of their
// own: the list's Properties button, a double click or Return on a row.
#pragma once

#include <QDialog>

#include <cstdint>

#include "document/macro_list.h"

class QSpinBox;

namespace loopdeck {

class CMacroPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    CMacroPropertiesDialog(const MacroRow& row, QWidget* parent = nullptr);

    std::uint32_t Repeat() const;
    std::uint32_t Speed() const;

private:
    QSpinBox* m_repeat = nullptr;
    QSpinBox* m_speed = nullptr;
};

} // namespace loopdeck
