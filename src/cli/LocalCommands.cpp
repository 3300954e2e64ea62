// SPDX-License-Identifier: GPL-3.0-or-later
// list, set, info, image and rename: titles and details of local XBE files.
#include "cli/Commands.h"
#include "cli/ImageTarget.h"
#include "cli/Interrupt.h"
#include "cli/Terminal.h"
#include "core/base/AppError.h"
#include "core/base/Closing.h"
#include "core/base/Location.h"
#include "core/disk/DiskScan.h"
#include "core/settings/Settings.h"
#include "core/titles/LocalEntry.h"
#include "core/titles/RenameRules.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/XbeInfo.h"
#include "core/xbe/XbeTitle.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace
{

QString absolutePath(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The titles of list, in the order of the command line; each folder's files sorted by
// location. A file is listed once however often it is met.
class Listing
{
public:
    explicit Listing(Cli::Context& context) : m_context(context) {}

    int failures() const { return m_failures; }

    // A file named on the command line, whatever its name.
    void addFile(const QString& path)
    {
        const Location place = Location::local(path);
        if (m_model.containsLocation(place))
            return;
        const Xbe::ListedTitle read = Xbe::readListedTitle(path);
        if (read.title)
            m_model.addEntry(TitleEntry::fromFile(place, *read.title));
        else
            tell(path, read.problem);
    }

    // The folder scanned as the window's Scan HDD does; a folder in it that cannot be
    // listed is told about.
    void addFolder(const QString& folder, DiskScanOptions options)
    {
        const int first = m_model.rowCount();
        options.onUnreadableFolder = [this](const QString& path, int error) {
            tell(path, Xbe::cannotReadProblem(error));
        };
        scanDisk(
            folder, options,
            [&](const QString& entry) {
                m_context.terminal.progress(m_model.rowCount() - first, -1, entry);
            },
            [&](const LocalFile& file) {
                QString problem;
                if (addLocalEntry(m_model, file, &problem) == AddLocalResult::Unlisted)
                    tell(file.path(), problem);
            });
        m_sortFrom << first;
    }

    QVector<TitleEntry> entries() const
    {
        QVector<TitleEntry> entries;
        entries.reserve(m_model.rowCount());
        for (int row = 0; row < m_model.rowCount(); ++row)
            entries << m_model.entry(row);
        for (qsizetype i = 0; i < m_sortFrom.size(); ++i) {
            const int end = i + 1 < m_sortFrom.size() ? m_sortFrom.at(i + 1) : int(entries.size());
            std::sort(entries.begin() + m_sortFrom.at(i), entries.begin() + end,
                      [](const TitleEntry& a, const TitleEntry& b) {
                          return a.location.text() < b.location.text();
                      });
        }
        return entries;
    }

private:
    // A file or folder that cannot be listed is told about, and the listing goes on.
    void tell(const QString& path, const QString& problem)
    {
        m_context.error(path, problem);
        ++m_failures;
    }

    Cli::Context& m_context;
    TitleListModel m_model;
    QVector<int> m_sortFrom; // where the rows of each folder start
    int m_failures = 0;
};

// The files and folders of the command line, listed; --all and --hidden choose what
// a folder's scan finds.
void addArguments(Listing& listing, Cli::Context& context, const QStringList& arguments)
{
    DiskScanOptions options;
    options.scanHidden = context.args.isSet(QStringLiteral("hidden"));
    options.onlyDefault = !context.args.isSet(QStringLiteral("all"));
    for (const QString& argument : arguments) {
        const QString path = absolutePath(argument);
        if (QFileInfo(path).isDir())
            listing.addFolder(path, options);
        else
            listing.addFile(path);
    }
}

QString sizeText(const QImage& image)
{
    return image.isNull() ? QString()
                          : QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
}

// What info prints of one file.
QStringList infoRecord(const TitleEntry& entry, const Xbe::GameInfo& info)
{
    const Xbe::CertificateFacts& facts = info.facts;
    return {entry.location.text(),
            entry.original,
            Xbe::titleIdText(facts.titleId),
            Xbe::titleCode(facts.titleId),
            Xbe::regionText(facts.regions),
            QString::number(facts.version),
            QString::number(facts.discNumber),
            sizeText(info.image)};
}

// The details of the local XBE at path; a message and no value when it is no XBE or
// cannot be read.
std::optional<Xbe::GameInfo> gameInfo(Cli::Context& context, const QString& path)
{
    try {
        if (std::optional<Xbe::GameInfo> info = Xbe::readGameInfo(path))
            return info;
    } catch (const AppError&) {
        // Told below, in the same words as a file that is no XBE.
    }
    context.error(path, Xbe::unlistedProblem(path));
    return std::nullopt;
}

// The rules of rename's options, in their fixed order: the folder name, the
// replacements (in the order given), tags stripped, letter case, spaces trimmed and
// collapsed, shortened. A usage error when no rule is given, or one cannot be used.
RenameRules renameRules(const Cli::Context& context)
{
    using Kind = RenameRule::Kind;
    const QCommandLineParser& args = context.args;
    QVector<RenameRule> rules;
    if (args.isSet(QStringLiteral("from-folder")))
        rules << RenameRule::of(Kind::FromFolder);
    const QStringList finds = args.values(QStringLiteral("replace"));
    const QStringList replacements = args.values(QStringLiteral("replace-with"));
    if (finds.size() != replacements.size())
        Cli::usageError(QStringLiteral("--replace"),
                        QStringLiteral("needs the text to find and the text to put in its place"));
    const bool regex = args.isSet(QStringLiteral("regex"));
    if (regex && finds.isEmpty())
        Cli::usageError(QStringLiteral("--regex"), QStringLiteral("goes with --replace"));
    for (qsizetype i = 0; i < finds.size(); ++i)
        rules << RenameRule::replace(finds.at(i), replacements.value(i), regex);
    if (args.isSet(QStringLiteral("strip-tags")))
        rules << RenameRule::of(Kind::StripTags);
    if (args.isSet(QStringLiteral("case"))) {
        const QString name = args.value(QStringLiteral("case"));
        const std::pair<const char*, RenameRule::LetterCase> cases[] = {
            {"title", RenameRule::LetterCase::Title},
            {"upper", RenameRule::LetterCase::Upper},
            {"lower", RenameRule::LetterCase::Lower}};
        const auto found = std::find_if(std::begin(cases), std::end(cases), [&](const auto& c) {
            return name == QLatin1String(c.first);
        });
        if (found == std::end(cases))
            Cli::usageError(
                QStringLiteral("--case"),
                QStringLiteral("unknown case \"%1\" (title, upper or lower)").arg(name));
        rules << RenameRule::letters(found->second);
    }
    if (rules.isEmpty() && !args.isSet(QStringLiteral("shorten")))
        Cli::usageError(context.command,
                        QStringLiteral("no rule given (--from-folder, --replace, --strip-tags, "
                                       "--case or --shorten)"));
    rules << RenameRule::of(Kind::Trim) << RenameRule::of(Kind::CollapseSpaces);
    if (args.isSet(QStringLiteral("shorten")))
        rules << RenameRule::of(Kind::Shorten);
    const RenameRules ready(rules);
    if (!ready.problem().isEmpty())
        Cli::usageError(QStringLiteral("--replace"), ready.problem());
    return ready;
}

} // namespace

int Cli::list(Context& context)
{
    const Output::Format format = context.format();
    Listing listing(context);
    addArguments(listing, context, context.args.positionalArguments());
    QVector<TitleCsv::Row> rows;
    for (const TitleEntry& entry : listing.entries())
        rows << TitleCsv::Row{entry.location.text(), QString(), entry.original, 0, entry.original};
    context.terminal.output(Output::titles(rows, format));
    return listing.failures() > 0 ? SomeFailed : Success;
}

int Cli::info(Context& context)
{
    const Output::Format format = context.format();
    Listing listing(context);
    addArguments(listing, context, context.args.positionalArguments());
    int failures = listing.failures();
    QVector<QStringList> records;
    for (const TitleEntry& entry : listing.entries()) {
        const std::optional<Xbe::GameInfo> info = gameInfo(context, entry.location.path());
        if (info)
            records << infoRecord(entry, *info);
        else
            ++failures;
    }
    const QStringList header = {QStringLiteral("location"), QStringLiteral("title"),
                                QStringLiteral("title_id"), QStringLiteral("title_code"),
                                QStringLiteral("region"),   QStringLiteral("version"),
                                QStringLiteral("disc"),     QStringLiteral("image")};
    context.terminal.output(Output::records(header, records, format));
    return failures > 0 ? SomeFailed : Success;
}

int Cli::image(Context& context)
{
    const QString path = absolutePath(context.args.positionalArguments().at(0));
    const QString target = context.args.positionalArguments().at(1);
    const ImageTarget out(target);
    const std::optional<Xbe::GameInfo> info = gameInfo(context, path);
    if (!info)
        return SomeFailed;
    if (info->image.isNull()) {
        context.error(path, QStringLiteral("the file holds no title image"));
        return SomeFailed;
    }
    const QString failed = out.write(info->image, context.terminal);
    if (failed.isEmpty())
        return Success;
    context.error(target, failed);
    return SomeFailed;
}

int Cli::set(Context& context)
{
    const QString path = absolutePath(context.args.positionalArguments().at(0));
    if (context.args.positionalArguments().at(1).isEmpty())
        usageError(context.command, QStringLiteral("the title is empty"));
    const QString title = context.fittedTitle(path, context.args.positionalArguments().at(1));
    const std::optional<bool> backup = context.backup();
    // Without --backup or --no-backup the settings choose: a settings file that cannot be
    // read stops the command before the file is looked at.
    if (!backup)
        context.settings();
    // Nothing is copied or written for a file that is no XBE.
    QString whyNot;
    if (!readLocalTitle(path, &whyNot)) {
        context.error(path, whyNot);
        return SomeFailed;
    }
    const std::optional<QString> problem = writeProblem(
        TitleWrite(context.settings(), backup).write(Location::local(path), QUuid(), title));
    if (!problem)
        return Success;
    context.error(path, *problem);
    return SomeFailed;
}

QVector<TitleEntry> Cli::listLocalFiles(Context& context, const QStringList& paths, int& failures)
{
    Listing listing(context);
    addArguments(listing, context, paths);
    failures += listing.failures();
    return listing.entries();
}

int Cli::rename(Context& context)
{
    const RenameRules rules = renameRules(context);
    const bool dryRun = context.args.isSet(QStringLiteral("dry-run"));
    const std::optional<bool> backupFlag = context.backup();
    Listing listing(context);
    addArguments(listing, context, context.args.positionalArguments());
    const TitleWrite writer(context.settings(), backupFlag);
    Interrupt::install();
    int failures = listing.failures();
    const QVector<TitleEntry> entries = listing.entries();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString& path = entries.at(i).location.path();
        const QString& title = entries.at(i).original;
        context.terminal.progress(i, entries.size(), path);
        // A signal lets the run end between two files.
        QCoreApplication::processEvents();
        Closing::check();
        const QString renamed = rules.apply(title, path);
        if (renamed == title) {
            context.terminal.outputLine(QStringLiteral("unchanged  ") + Output::shown(path));
            continue;
        }
        if (const QString problem = RenameRules::titleProblem(renamed); !problem.isEmpty()) {
            context.error(path,
                          problem + QStringLiteral(": the file keeps ") + Output::quoted(title));
            ++failures;
            continue;
        }
        if (dryRun) {
            context.terminal.outputLine(QStringLiteral("would change  ") + Output::shown(path) +
                                        QStringLiteral(": ") + Output::titleChange(title, renamed));
            continue;
        }
        const TitleWrite::Outcome written = writer.write(Location::local(path), QUuid(), renamed);
        if (const std::optional<QString> problem = writeProblem(written)) {
            context.error(path, *problem);
            ++failures;
            continue;
        }
        context.terminal.outputLine(QStringLiteral("changed  ") + Output::shown(path) +
                                    QStringLiteral(": ") +
                                    Output::titleChange(title, written.title));
    }
    return failures > 0 ? SomeFailed : Success;
}
