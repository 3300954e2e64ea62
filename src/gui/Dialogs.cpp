// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Dialogs.h"

#include "core/base/AppInfo.h"
#include "core/base/Closing.h"
#include "core/base/OutsideText.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

namespace
{
// saveTextFile and openTitleList share this text. The name filters double as keys: saveTextFile
// compares the chosen filter with these same strings, so a changed wording has to stay in one
// place.
const QString CsvFilter = QStringLiteral("CSV (*.csv)");
const QString TitleIdFilter = QStringLiteral("Title ID list (*.csv)");

// The instance is made on first use, so it does not depend on the order in which static objects of
// other files are initialised. Returning the pointer by reference lets install replace what
// instance hands out.
std::unique_ptr<Dialogs>& current()
{
    static std::unique_ptr<Dialogs> dialogs = std::make_unique<QtDialogs>();
    return dialogs;
}
} // namespace

// Plain and Failure leave the switch and take the application title. There is no default branch,
// so a compiler can warn when a new Kind has no caption.
QString Dialogs::caption(Kind kind)
{
    switch (kind) {
    case Kind::Confirm:
    case Kind::Destructive:
        return QStringLiteral("Confirm");
    case Kind::Information:
        return QStringLiteral("Information");
    case Kind::Warning:
        return QStringLiteral("Warning");
    case Kind::Error:
        return QStringLiteral("Error");
    case Kind::Plain:
    case Kind::Failure:
        break;
    }
    return AppInfo::title();
}

QWidget* Dialogs::ownerFor(QWidget* parent)
{
    // The test is on the window, not on the widget: a hidden child of a shown window still serves
    // as parent.
    if (parent && parent->window()->isVisible())
        return parent;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // inherits compares class names up the hierarchy, so classes derived from QMainWindow match as
    // well.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->inherits("QMainWindow"))
            return top;
    return parent;
}

Dialogs& Dialogs::instance()
{
    return *current();
}

// The former instance is destroyed here, so a reference kept from an earlier instance() call
// dangles afterwards. The new one must not be null, because instance dereferences it unchecked.
void Dialogs::install(std::unique_ptr<Dialogs> dialogs)
{
    current() = std::move(dialogs);
}

// Splitting first keeps the line breaks of the text itself; OutsideText::shown then sees one line
// at a time. MaxBoxLine therefore limits each line, not the whole text: three lines of 900
// characters are all within it.
QString Dialogs::boxText(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = OutsideText::shown(line, MaxBoxLine);
    return lines.join(QLatin1Char('\n'));
}

// Gets its text from show, already passed through boxText. The false returned while closing reads
// as No to a caller that asked a question.
bool QtDialogs::showBox(QWidget* parent, Kind kind, const QString& text)
{
    // Once the program closes there is no one left to read it.
    if (Closing::requested())
        return false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    switch (kind) {
    case Kind::Confirm:
    case Kind::Destructive:
        icon = QMessageBox::Question;
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case Kind::Information:
        icon = QMessageBox::Information;
        break;
    case Kind::Warning:
        icon = QMessageBox::Warning;
        break;
    case Kind::Error:
    case Kind::Failure:
        icon = QMessageBox::Critical;
        break;
    case Kind::Plain:
        break;
    }
    QMessageBox box(icon, caption(kind), text, buttons, ownerFor(parent));
    if (kind == Kind::Destructive) {
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    }
    const int answer = box.exec();
    // Closing a box by any answer other than OK or Yes counts as a refusal.
    return answer == QMessageBox::Ok || answer == QMessageBox::Yes;
}

QStringList QtDialogs::openXbeFiles(QWidget* parent)
{
    QFileDialog dialog(ownerFor(parent), QString(), m_openFolder,
                       QStringLiteral("Xbox Executables (*.xbe)"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QStringLiteral("xbe"));
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // The folder is remembered after an accepted dialog; a cancelled one leaves the earlier folder
    // as the next start.
    m_openFolder = dialog.directory().absolutePath();
    return dialog.selectedFiles();
}

QString QtDialogs::chooseFolder(QWidget* parent, const QString& prompt)
{
    // Starts at the top of the user's own files.
    return QFileDialog::getExistingDirectory(ownerFor(parent), prompt, QDir::homePath(),
                                             QFileDialog::ShowDirsOnly);
}

Dialogs::ExportFile QtDialogs::saveTextFile(QWidget* parent)
{
    const QString text = QStringLiteral("Text Documents (*.txt)");
    QFileDialog dialog(ownerFor(parent), QString(), m_saveFolder, text);
    dialog.setNameFilters({text, CsvFilter, TitleIdFilter});
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name without extension gets the one of the filter chosen, before the dialog
    // asks about replacing a file of that name.
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    // Both CSV types give "csv": the name "list" becomes "list.csv" with either, and "list.txt"
    // with the text type. The lambda may hold references to locals because the dialog, its sender,
    // lives no longer than this call.
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &text](const QString& filter) {
            dialog.setDefaultSuffix(filter == text ? QStringLiteral("txt") : QStringLiteral("csv"));
        });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    m_saveFolder = dialog.directory().absolutePath();
    // The two CSV types end in the same extension, so the path alone cannot tell them apart; the
    // filter does.
    return {dialog.selectedFiles().first(), dialog.selectedNameFilter() == TitleIdFilter};
}

QString QtDialogs::openTitleList(QWidget* parent)
{
    QFileDialog dialog(ownerFor(parent), QString(), m_listFolder, CsvFilter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    m_listFolder = dialog.directory().absolutePath();
    return dialog.selectedFiles().first();
}

std::optional<QString> QtDialogs::inputText(QWidget* parent, const QString& caption,
                                            const QString& prompt)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(ownerFor(parent), caption, prompt, QLineEdit::Normal, QString(), &ok);
    // An empty text that was accepted is returned as a value, which keeps it apart from a
    // cancelled box.
    if (!ok)
        return std::nullopt;
    return text;
}
