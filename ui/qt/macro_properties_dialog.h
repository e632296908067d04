// The repeat count, the speed and the way of playing of one macro, in a small dialog of their
// own: the list's Properties button, a double click or Return on a row.
#pragma once

#include <QDialog>

#include "document/macro_edit.h"
#include "document/macro_list.h"

class QCheckBox;
class QSpinBox;

namespace loopdeck {

class CMacroPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    CMacroPropertiesDialog(const MacroRow& row, const MacroEdit& edit, QWidget* parent = nullptr);

    // What OK took; the values have passed ReadMacroEdit.
    const MacroEdit& Edit() const { return m_edit; }

    // OK: out-of-range values are refused with a box, the field put up to be
    // typed over, and the dialog stays.
    void accept() override;

private:
    QSpinBox* m_repeat = nullptr;
    QSpinBox* m_speed = nullptr;
    QCheckBox* m_whileHeld = nullptr;
    MacroEdit m_edit;
};

} // namespace loopdeck
