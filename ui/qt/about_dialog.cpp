/*
 * Builds the program icon from images compiled into the library, and an About box that shows it
 * beside three lines of text and an OK button.
 */
#include "ui/qt/about_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "loopdeck_version.h"

// The icons are compiled into this static library; the linker keeps their
// registration only when something calls it.
static void InitProgramIcons() {
    // Has to stand outside the namespace: the macro declares a global function, and expanded
    // inside loopdeck it would name one that fails to link.
    Q_INIT_RESOURCE(loopdeck);
}

namespace loopdeck {

QIcon ProgramIcon() {
    // The comma turns the void call into a value, so the static's one-time initialization
    // registers the images before the first lookup below.
    static const bool registered = (InitProgramIcons(), true);
    (void)registered;
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/loopdeck/loopdeck-%1.png").arg(size), QSize(size, size));
    return icon;
}

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About Loopdeck"));

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);

    auto* version = new QLabel(tr("Loopdeck Version %1").arg(QStringLiteral(LOOPDECK_VERSION)));
    version->setObjectName(QStringLiteral("version"));
    version->setTextFormat(Qt::PlainText);
    auto* notice = new QLabel(tr("Records keys and clicks into macros and plays them back."));
    notice->setObjectName(QStringLiteral("notice"));
    auto* credit = new QLabel(tr("Written by the Loopdeck developers, 2026."));
    credit->setObjectName(QStringLiteral("credit"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Vertical);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(version);
    texts->addWidget(notice);
    texts->addWidget(credit);
    texts->addStretch();

    // The widgets above have no parent; this layout, installed on the dialog, makes them its
    // children, deleted with it.
    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0);
    layout->addLayout(texts, 0, 1);
    layout->addWidget(buttons, 0, 2, Qt::AlignTop);
    // Holds the dialog at its size hint, so the user can't resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace loopdeck
