// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/settings/AboutDialog.h"
#include "ui_AboutDialog.h"

#include "core/base/AppInfo.h"
#include "gui/AppIcon.h"
#include "gui/WindowFont.h"

namespace
{
// Fills a fixed-size About box from the texts below, the form and AppInfo, and prepares the mail
// link that LinkLabel opens on a click. The constructor calls setUp once, after the form has
// created its widgets.
const char* const Description =
    "This program was created because I needed a way to change the title names of "
    "applications and games on my Xbox harddrive. Some applications and games have the "
    "strangest title names and the menues quickly get very confusing. Varnelle renames the "
    "internal title name of an Xbox Executable, not the file itself! This title name is what "
    "is shown on menues like EvolutionX and Xbox Media Player.\n"
    "\n"
    "Varnelle is written in C++ with Qt, POCO and libsodium.";
} // namespace

AboutDialog::AboutDialog(QWidget* owner) : QDialog(owner), m_ui(new Ui::AboutDialog)
{
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(442, 318);
    useWindowFont(this);
    m_ui->gbAboutLayout->setAlignment(m_ui->iconLabel, Qt::AlignTop);
    connect(m_ui->closeButton, &QPushButton::clicked, this, &QDialog::accept);
    setUp();
}

// Out of line: the form of the .ui file is complete here.
AboutDialog::~AboutDialog() = default;

LinkLabel* AboutDialog::urlLink() const
{
    return m_ui->mailLink;
}

void AboutDialog::setUp()
{
    m_ui->iconLabel->setPixmap(AppIcon::icon().pixmap(48, 48));
    m_ui->titleLabel->setText(AppInfo::productName());
    // The version is appended to the text the form already holds, so running setUp a second time
    // would show it twice.
    m_ui->versionLabel->setText(m_ui->versionLabel->text() + AppInfo::version());
    m_ui->descriptionLabel->setText(QString::fromUtf8(Description));
    m_ui->makerLabel->setText(AppInfo::makerNotice());
    m_ui->mailLink->setText(AppInfo::contactAddress());
    // The address is read back from the label, so its text has to be set first. The tool tip in
    // turn becomes the start of the link below.
    m_ui->mailLink->setToolTip(QStringLiteral("mailto:") + m_ui->mailLink->text());
    // The spaces in the subject are left as they are: LinkLabel::open builds a QUrl from this
    // string, and its default tolerant parsing encodes them.
    m_ui->mailLink->setLink(m_ui->mailLink->toolTip() + QStringLiteral("?subject=Regarding ") +
                            AppInfo::productName() + QLatin1Char(' ') + AppInfo::version());
}
