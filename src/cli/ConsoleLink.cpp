#include "cli/ConsoleLink.h"

#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "disk/LocalTitles.h"
#include "ftp/FtpConnection.h"
#include "settings/Settings.h"

std::optional<int> ConsoleLink::find(const Settings& settings, const QString& name)
{
    const int byAlias = settings.FindServerAlias(name);
    if (byAlias >= 0)
        return byAlias;
    bool isNumber = false;
    const int index = name.toInt(&isNumber);
    if (isNumber && index >= 0 && index < settings.GetFtpCount())
        return index;
    return std::nullopt;
}

int ConsoleLink::choose(const Settings& settings, const QString& name)
{
    if (!name.isEmpty()) {
        if (const std::optional<int> index = find(settings, name))
            return *index;
        Cli::usageError(QStringLiteral("there is no console \"%1\"").arg(name));
    }
    const int count = settings.GetFtpCount();
    for (int i = 0; i < count; ++i)
        if (settings.GetServerDefault(quint8(i)))
            return i;
    if (count == 1)
        return 0;
    Cli::usageError(QStringLiteral("choose a console with --console"));
}

QString ConsoleLink::connect(ConsoleTitles& titles, const Settings& settings, int index,
                             const QString& folder)
{
    switch (titles.connect(settings.GetServerGuid(quint8(index)), folder)) {
    case ConsoleTitles::Connect::Connected:
        return QString();
    case ConsoleTitles::Connect::Incomplete:
        return ConsoleTitles::incompleteText();
    case ConsoleTitles::Connect::Unknown:
    case ConsoleTitles::Connect::Failed:
        break;
    }
    return titles.connection().lastError();
}

void ConsoleLink::tellNotices(TBTFTPConnection& connection, Terminal& terminal)
{
    QObject::connect(&connection, &TBTFTPConnection::notice,
                     [&terminal](const QString& text) { terminal.message(text); });
}

QString ConsoleLink::readFailure(const ConsoleTitles::Title& read,
                                 const TBTFTPConnection& connection)
{
    if (read.result == ConsoleTitles::Title::NotXbe)
        return LocalTitles::notXbeText();
    const QString reason = connection.failureReason();
    return reason.isEmpty() ? read.title : read.title + QStringLiteral(": ") + reason;
}
