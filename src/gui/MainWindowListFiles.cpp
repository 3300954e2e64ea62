// The main window's list in files: Export list writes the rows as the list shows them,
// as text or as a CSV title list; Import titles reads such a list back. An import adds
// the rows not listed yet, reading their titles from their files, locally or on their
// consoles, and sets each row's title as an edit does: nothing is written before Process.
#include "core/base/AppError.h"
#include "core/base/Closing.h"
#include "core/ftp/FtpConnection.h"
#include "core/ftp/Location.h"
#include "core/settings/Settings.h"
#include "core/titles/LocalEntry.h"
#include "core/titles/TitleCsv.h"
#include "core/titles/TitleExport.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeTitle.h"
#include "gui/Dialogs.h"
#include "gui/MainWindow.h"
#include "gui/TitleListView.h"

#include <QCoreApplication>
#include <QHash>
#include <QProgressBar>
#include <QScopeGuard>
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

} // namespace

void MainWindow::exportList()
{
    const QString path = Dialogs::instance().saveTextFile(this);
    if (path.isEmpty())
        return;
    // Every row, those a filter hides too, in the order shown.
    QVector<const TitleEntry*> rows;
    for (int row : titleList()->proxy()->rowsInOrder())
        rows << &m_titles->entry(row);
    // The title ID and region go along when the list shows them.
    QVector<int> facts;
    for (int column : {TitleEntry::TitleId, TitleEntry::Region})
        if (!titleList()->detailsView()->isColumnHidden(column))
            facts << column;
    // Local files not yet read are read now; console files give what is known of them
    // (asking would start reads of every console row in the background).
    if (!facts.isEmpty())
        for (int row = 0; row < m_titles->rowCount(); ++row)
            if (m_titles->entry(row).place().isLocal())
                m_images->readNow(row);
    if (!path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        writeExportFile(path, exportText(rows, m_settings.exportIncludePath(), facts));
        return;
    }
    QStringList header = TitleCsv::header();
    for (int column : facts)
        header << (column == TitleEntry::TitleId ? QStringLiteral("title_id")
                                                 : QStringLiteral("region"));
    QVector<QStringList> records;
    for (const TitleEntry* row : rows) {
        // A console deleted since the row was added has no alias any more.
        const int index = row->serverId.isEmpty()
                              ? -1
                              : m_settings.indexOfServer(QUuid::fromString(row->serverId));
        QStringList record{row->location,
                           index < 0 ? QString() : m_settings.server(quint8(index)).alias,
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
    const QVector<TitleCsv::Row> rows = TitleCsv::readFile(path);
    ImportProblems problems;
    bool cancelled = false;
    const QVector<ImportedLine> found = addImportedRows(rows, problems, cancelled);

    // The list takes edits again: each title is set as typed, so a title other than the
    // file's makes the row modified.
    QHash<QString, int> rowOf;
    for (int row = 0; row < m_titles->rowCount(); ++row)
        rowOf.insert(m_titles->entry(row).location, row);
    QVector<TitleEdit> edits;
    for (const ImportedLine& line : found) {
        const int row = rowOf.value(line.row->location, -1);
        if (row < 0)
            continue;
        const TitleEntry& entry = m_titles->entry(row);
        if (entry.serverId != line.serverId)
            problems.insert(
                line.row->line,
                QStringLiteral("%1 is listed from another console").arg(entry.location));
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

QVector<MainWindow::ImportedLine> MainWindow::addImportedRows(const QVector<TitleCsv::Row>& rows,
                                                              ImportProblems& problems,
                                                              bool& cancelled)
{
    const ConsoleWork work(*this);
    enableCommands(false);
    m_progressBar->setValue(0);
    m_progressBar->setMaximum(int(rows.size()));
    m_progressBar->show();
    const auto restore = qScopeGuard([this]() {
        enableCommands(true);
        m_progressBar->hide();
    });
    const WorkProgress::Run run(*m_work);
    int done = 0;
    const auto step = [&]() {
        m_progressBar->setValue(++done);
        m_work->step([&]() {
            return QStringLiteral("Importing titles: %1 of %2").arg(done).arg(rows.size());
        });
    };

    QVector<ImportedLine> found;
    try {
        readImportedRows(rows, problems, found, step);
    } catch (const WorkCancelled&) {
        // The lines read so far still take their titles.
        cancelled = true;
    }
    return found;
}

void MainWindow::readImportedRows(const QVector<TitleCsv::Row>& rows, ImportProblems& problems,
                                  QVector<ImportedLine>& found, const std::function<void()>& step)
{
    // Console files not listed yet, by console in the order first named.
    QVector<QUuid> consoles;
    QHash<QUuid, QVector<const TitleCsv::Row*>> unlisted;
    for (const TitleCsv::Row& row : rows) {
        const std::optional<Location> place = Location::parse(row.location);
        if (!place) {
            problems.insert(row.line, TitleCsv::locationProblem(row.location));
        } else if (row.title.isEmpty()) {
            problems.insert(row.line, QStringLiteral("%1: no title").arg(row.location));
        } else if (place->isLocal()) {
            QString problem;
            const AddLocalResult result = m_titles->containsLocation(row.location)
                                              ? AddLocalResult::Listed
                                              : addLocalEntry(*m_titles, place->path(), &problem);
            if (result == AddLocalResult::Added || result == AddLocalResult::Listed)
                found << ImportedLine{&row, QString()};
            else if (result == AddLocalResult::Unlisted)
                problems.insert(row.line, Xbe::problemLine(row.location, problem));
            else
                problems.insert(row.line, notXbe(row.location));
        } else {
            const int index = m_settings.indexOfAlias(row.console);
            if (index < 0) {
                problems.insert(row.line,
                                QStringLiteral("no console is called \"%1\"").arg(row.console));
            } else {
                const QUuid id = m_settings.server(quint8(index)).id;
                if (!m_titles->containsLocation(row.location)) {
                    // Read below with the other files of its console: a step then.
                    if (!unlisted.contains(id))
                        consoles << id;
                    unlisted[id] << &row;
                    continue;
                }
                found << ImportedLine{&row, Settings::guidText(id)};
            }
        }
        step();
    }

    for (const QUuid& id : consoles) {
        const QString serverId = Settings::guidText(id);
        const bool connected = useConsole(id);
        for (const TitleCsv::Row* row : unlisted.value(id)) {
            // Taken in above: a console location.
            const Location place = *Location::parse(row->location);
            if (!connected) {
                problems.insert(
                    row->line,
                    QStringLiteral("no connection to the console \"%1\"").arg(row->console));
            } else if (m_titles->containsLocation(row->location)) {
                // Named on an earlier line too.
                found << ImportedLine{row, serverId};
            } else {
                const ConsoleTitles::Title fetched =
                    consoleTitles().read(place.path(), ConsoleTitles::TitleReadLimit);
                if (fetched.result == ConsoleTitles::Title::Read) {
                    m_titles->addEntry(TitleEntry::fromFile(place, fetched.title, serverId));
                    found << ImportedLine{row, serverId};
                } else if (fetched.result == ConsoleTitles::Title::NotXbe) {
                    problems.insert(row->line, Xbe::problemLine(row->location, fetched.problem));
                } else {
                    const QString reason = connection()->failureReason();
                    problems.insert(
                        row->line,
                        QStringLiteral("%1: cannot be read from the console").arg(row->location) +
                            (reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
                }
            }
            step();
        }
    }
}
