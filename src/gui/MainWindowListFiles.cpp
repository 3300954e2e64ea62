// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's list in files: Export list writes the rows as the list shows them,
// as text, as a CSV title list or as a title-ID list; Import titles reads such a list
// back. An import of a title list adds the rows not listed yet, reading their titles
// from their files, locally or on their consoles; one of a title-ID list gives its
// titles to the listed rows of each game. Either sets each row's title as an edit does:
// nothing is written before Process.
#include "core/base/AppError.h"
#include "core/base/Closing.h"
#include "core/base/Location.h"
#include "core/ftp/FtpConnection.h"
#include "core/settings/Settings.h"
#include "core/titles/LocalEntry.h"
#include "core/titles/TitleColumns.h"
#include "core/titles/TitleCsv.h"
#include "core/titles/TitleExport.h"
#include "core/titles/TitleIdList.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeTitle.h"
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"
#include "gui/TitleListView.h"

#include <QCoreApplication>
#include <QHash>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSet>
#include <QTreeView>

namespace
{

// The box at the end of an import names this many lines at the most.
constexpr int MaxProblemsShown = 20;

QString notXbe(const QString& location)
{
    return QStringLiteral("%1: not a valid XBE").arg(location);
}

// The lines an import could not use, by line, for the box at its end.
QString problemsText(const QMap<int, QString>& problems)
{
    QString text =
        problems.size() == 1
            ? QStringLiteral("1 line of the list could not be used:")
            : QStringLiteral("%1 lines of the list could not be used:").arg(problems.size());
    int shown = 0;
    for (auto it = problems.cbegin(); it != problems.cend() && shown < MaxProblemsShown;
         ++it, ++shown)
        text += QStringLiteral("\nline %1: ").arg(it.key()) + it.value();
    if (problems.size() > MaxProblemsShown)
        text += QStringLiteral("\nand %1 more").arg(problems.size() - MaxProblemsShown);
    return text;
}

// Listed rows a title-ID list could not be matched with.
QString unknownIdsText(int rows)
{
    return rows == 1 ? QStringLiteral("1 listed file has no known title ID, and could not be "
                                      "matched.")
                     : QStringLiteral("%1 listed files have no known title ID, and could not "
                                      "be matched.")
                           .arg(rows);
}

QString rowsText(int rows)
{
    return rows == 1 ? QStringLiteral("1 row") : QStringLiteral("%1 rows").arg(rows);
}

} // namespace

void MainWindow::exportList()
{
    const Dialogs::ExportFile file = Dialogs::instance().saveTextFile(this);
    const QString& path = file.path;
    if (path.isEmpty())
        return;
    // Every row, those a filter hides too, in the order shown.
    QVector<const TitleEntry*> rows;
    for (int row : titleList()->proxy()->rowsInOrder())
        rows << &m_titles->entry(row);
    // The columns an export takes along (the title ID and region) go when the list shows
    // them.
    QVector<int> facts;
    for (const TitleColumns::Column& column : TitleColumns::all())
        if (!column.exportName.isEmpty() && !titleList()->detailsView()->isColumnHidden(column.id))
            facts << column.id;
    // Local files not yet read are read now; console files give what is known of them
    // (asking would start reads of every console row in the background).
    if (!facts.isEmpty() || file.titleIdList)
        for (int row = 0; row < m_titles->rowCount(); ++row)
            if (m_titles->entry(row).location.isLocal())
                m_images->readNow(row);
    if (file.titleIdList) {
        QVector<std::pair<quint32, QString>> titles;
        for (const TitleEntry* row : rows)
            if (row->facts)
                titles.append({row->facts->titleId, row->current});
        writeExportFile(path, TitleIdList::write(titles));
        const qsizetype unknown = rows.size() - titles.size();
        setMessage(
            unknown == 0
                ? QStringLiteral("Title ID list written: %1.").arg(rowsText(int(rows.size())))
                : QStringLiteral("Title ID list written: %1 of %2 rows; %3 without a known "
                                 "title ID left out.")
                      .arg(titles.size())
                      .arg(rows.size())
                      .arg(unknown));
        return;
    }
    if (!path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        writeExportFile(path, exportText(rows, m_settings.exportIncludePath(), facts));
        return;
    }
    QStringList header = TitleCsv::header();
    for (int column : facts)
        header << TitleColumns::column(TitleColumns::Id(column)).exportName;
    QVector<QStringList> records;
    for (const TitleEntry* row : rows) {
        // A console deleted since the row was added has no alias any more.
        const FtpServerRecord* console = m_settings.console(row->console);
        QStringList record{row->text(TitleColumns::Location), console ? console->alias : QString(),
                           row->current};
        for (int column : facts)
            record << row->text(column);
        records << record;
    }
    writeExportFile(path, TitleCsv::writeRecords(header, records));
}

void MainWindow::importTitles()
{
    // Reading titles may need the console's connection, and during a scan the list
    // takes no edits.
    if (consoleBusy() || m_titles->isReadOnly() || putOffForImageRead([this]() { importTitles(); }))
        return;
    setMessage(QString());
    const auto focus = qScopeGuard([this]() { focusList(); });
    const QString path = Dialogs::instance().openTitleList(this);
    if (path.isEmpty())
        return;
    TitleCsv::ListKind kind = TitleCsv::ListKind::Locations;
    const QVector<TitleCsv::Row> rows = TitleCsv::readFile(path, &kind);
    if (kind == TitleCsv::ListKind::TitleIds) {
        importByTitleId(TitleIdList(rows));
        return;
    }
    ImportProblems problems;
    bool cancelled = false;
    const QVector<ImportedLine> found = addImportedRows(rows, problems, cancelled);

    // The list takes edits again: each title is set as typed, so a title other than the
    // file's makes the row modified.
    QHash<Location, int> rowOf;
    for (int row = 0; row < m_titles->rowCount(); ++row)
        rowOf.insert(m_titles->entry(row).location, row);
    QVector<TitleEdit> edits;
    for (const ImportedLine& line : found) {
        const int row = rowOf.value(line.location, -1);
        if (row < 0)
            continue;
        const TitleEntry& entry = m_titles->entry(row);
        if (entry.console != line.console)
            problems.insert(
                line.row->line,
                QStringLiteral("%1 is listed from another console").arg(entry.location.text()));
        else if (entry.current != line.row->title)
            edits.append({entry.location, line.row->title});
    }
    editTitles(edits, QStringLiteral("Import titles"));
    setMessage(cancelled ? QStringLiteral("Import of titles cancelled: %1 of %2 lines read.")
                               .arg(found.size() + problems.size())
                               .arg(rows.size())
                         : QStringLiteral("Import of titles complete."));
    if (!problems.isEmpty())
        Dialogs::instance().show(this, Dialogs::Kind::Warning, problemsText(problems));
}

void MainWindow::importByTitleId(const TitleIdList& list)
{
    // The local files whose title ID is not known yet are read for it. Console files
    // give what is known of them: reading every one would take long.
    QVector<Location> unread;
    for (int row = 0; row < m_titles->rowCount(); ++row) {
        const TitleEntry& entry = m_titles->entry(row);
        if (!entry.facts && entry.location.isLocal())
            unread << entry.location;
    }
    int read = 0;
    const bool cancelled = !runImport(int(unread.size()), [&](const std::function<void()>& step) {
        for (const Location& location : std::as_const(unread)) {
            const int row = m_titles->rowOfLocation(location);
            if (row >= 0)
                m_images->readNow(row);
            ++read;
            step();
        }
    });

    // Every row of a listed game takes its title (rows read until a Cancel among them).
    QVector<TitleEdit> edits;
    QSet<quint32> matched;
    int files = 0;
    int unknown = 0;
    for (int row = 0; row < m_titles->rowCount(); ++row) {
        const TitleEntry& entry = m_titles->entry(row);
        if (!entry.facts) {
            ++unknown;
            continue;
        }
        const TitleIdList::Entry* listed = list.find(entry.facts->titleId);
        if (!listed)
            continue;
        matched.insert(listed->titleId);
        ++files;
        if (entry.current != listed->title)
            edits.append({entry.location, listed->title});
    }
    editTitles(edits, QStringLiteral("Import titles"));

    ImportProblems problems = list.problems();
    for (const TitleIdList::Entry& entry : list.entries())
        if (!matched.contains(entry.titleId))
            problems.insert(entry.line,
                            entry.label() + QStringLiteral(": no listed file has this title ID"));
    setMessage(cancelled ? QStringLiteral("Import of titles cancelled: %1 of %2 files read.")
                               .arg(read)
                               .arg(unread.size())
                         : QStringLiteral("Import of titles complete: %1 matched.")
                               .arg(files == 1 ? QStringLiteral("1 file")
                                               : QStringLiteral("%1 files").arg(files)));
    QStringList box;
    if (!problems.isEmpty())
        box << problemsText(problems);
    if (unknown > 0)
        box << unknownIdsText(unknown);
    if (!box.isEmpty())
        Dialogs::instance().show(this, Dialogs::Kind::Warning, box.join(QLatin1Char('\n')));
}

bool MainWindow::runImport(int steps, const std::function<void(const std::function<void()>&)>& work)
{
    const ConsoleWork consoleWork(*this);
    enableCommands(false);
    m_progressBar->setValue(0);
    m_progressBar->setMaximum(steps);
    m_progressBar->show();
    const auto restore = qScopeGuard([this]() {
        enableCommands(true);
        m_progressBar->hide();
    });
    const WorkProgress::Run run(*m_work);
    int done = 0;
    const auto step = [&]() {
        m_progressBar->setValue(++done);
        m_work->step(
            [&]() { return QStringLiteral("Importing titles: %1 of %2").arg(done).arg(steps); });
    };
    try {
        work(step);
    } catch (const WorkCancelled&) {
        return false;
    }
    return true;
}

QVector<MainWindow::ImportedLine> MainWindow::addImportedRows(const QVector<TitleCsv::Row>& rows,
                                                              ImportProblems& problems,
                                                              bool& cancelled)
{
    QVector<ImportedLine> found;
    // The lines read until a Cancel still take their titles.
    cancelled = !runImport(int(rows.size()), [&](const std::function<void()>& step) {
        readImportedRows(rows, problems, found, step);
    });
    return found;
}

void MainWindow::readImportedRows(const QVector<TitleCsv::Row>& rows, ImportProblems& problems,
                                  QVector<ImportedLine>& found, const std::function<void()>& step)
{
    // Console files not listed yet, by console in the order first named.
    QVector<QUuid> consoles;
    QHash<QUuid, QVector<ImportedLine>> unlisted;
    for (const TitleCsv::Row& row : rows) {
        const std::optional<Location> place = Location::parse(row.location);
        if (!place) {
            problems.insert(row.line, TitleCsv::locationProblem(row.location));
        } else if (row.title.isEmpty()) {
            problems.insert(row.line, QStringLiteral("%1: no title").arg(row.location));
        } else if (place->isLocal()) {
            QString problem;
            const AddLocalResult result = m_titles->containsLocation(*place)
                                              ? AddLocalResult::Listed
                                              : addLocalEntry(*m_titles, place->path(), &problem);
            if (result == AddLocalResult::Added || result == AddLocalResult::Listed)
                found << ImportedLine{&row, *place, QUuid()};
            else if (result == AddLocalResult::Unlisted)
                problems.insert(row.line, Xbe::problemLine(row.location, problem));
            else
                problems.insert(row.line, notXbe(row.location));
        } else {
            const FtpServerRecord* console = m_settings.consoleNamed(row.console);
            if (!console) {
                problems.insert(row.line,
                                QStringLiteral("no console is called \"%1\"").arg(row.console));
            } else {
                const ImportedLine line{&row, *place, console->id};
                if (!m_titles->containsLocation(*place)) {
                    // Read below with the other files of its console: a step then.
                    if (!unlisted.contains(line.console))
                        consoles << line.console;
                    unlisted[line.console] << line;
                    continue;
                }
                found << line;
            }
        }
        step();
    }

    for (const QUuid& id : consoles) {
        bool connected = useConsole(id);
        for (const ImportedLine& line : unlisted.value(id)) {
            const TitleCsv::Row* row = line.row;
            if (!connected) {
                problems.insert(
                    row->line,
                    QStringLiteral("no connection to the console \"%1\"").arg(row->console));
            } else if (m_titles->containsLocation(line.location)) {
                // Named on an earlier line too.
                found << line;
            } else {
                const ConsoleTitles::Title fetched =
                    consoleTitles().read(line.location.path(), ConsoleTitles::TitleReadLimit);
                if (fetched.result == ConsoleTitles::Title::Read) {
                    m_titles->addEntry(TitleEntry::fromFile(line.location, fetched.title, id));
                    found << line;
                } else if (fetched.result == ConsoleTitles::Title::NotXbe) {
                    problems.insert(row->line, Xbe::problemLine(row->location, fetched.problem));
                } else {
                    problems.insert(row->line, Xbe::problemLine(row->location, fetched.problem));
                    // Lost for good: the console's other rows are not tried.
                    connected = connection()->isConnected();
                }
            }
            step();
        }
    }
}
