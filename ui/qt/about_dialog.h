// The About box: the program icon, the name and version, the notice line and
// the credit line, with the same texts as the Windows program's.
#pragma once

#include <QDialog>
#include <QIcon>

namespace loopdeck {

// The program icon in all its sizes, the Windows icon's design.
QIcon ProgramIcon();

class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDialog(QWidget* parent = nullptr);
};

} // namespace loopdeck
