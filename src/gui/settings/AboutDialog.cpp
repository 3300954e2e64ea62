#include "gui/settings/AboutDialog.h"
#include "ui_AboutDialog.h"

#include "core/base/AppInfo.h"
#include "gui/AppIcon.h"
#include "gui/WindowFont.h"

namespace
{
const char* const Description =
    "This program was created because I needed a way to change the title names of "
    "applications and games on my Xbox harddrive. Some applications and games have the "
    "strangest title names and the menues quickly get very confusing. Varnelle renames the "
    "internal title name of an Xbox Executable, not the file itself! This title name is what "
    "is shown on menues like EvolutionX and Xbox Media Player.\n"
    "\n"
    "Varnelle is written in C++ with Qt, POCO and libsodium.";
} // namespace

TformAbout::TformAbout(QWidget* owner) : QDialog(owner), ui(new Ui::TformAbout)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(442, 318);
    useWindowFont(this);
    ui->gbAboutLayout->setAlignment(ui->Image1, Qt::AlignTop);
    connect(ui->btnClose, &QPushButton::clicked, this, &QDialog::accept);
    FormCreate();
}

// Out of line: the form of the .ui file is complete here.
TformAbout::~TformAbout() = default;

TLinkLabel* TformAbout::urlLink() const
{
    return ui->URLLink;
}

void TformAbout::FormCreate()
{
    ui->Image1->setPixmap(AppIcon::icon().pixmap(48, 48));
    ui->lblApplicationTitle->setText(AppInfo::productName());
    ui->lblVersion->setText(ui->lblVersion->text() + AppInfo::version());
    ui->lblDescription->setText(QString::fromUtf8(Description));
    ui->Label3->setText(AppInfo::makerNotice());
    ui->URLLink->setText(AppInfo::contactAddress());
    ui->URLLink->setToolTip(QStringLiteral("mailto:") + ui->URLLink->text());
    ui->URLLink->setLink(ui->URLLink->toolTip() + QStringLiteral("?subject=Regarding ") +
                         AppInfo::productName() + QLatin1Char(' ') + AppInfo::version());
}
