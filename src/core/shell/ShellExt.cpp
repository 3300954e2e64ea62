// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/ShellExt.h"

#include "core/base/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <vector>

namespace
{

const char MimeType[] = "application/x-xbe";
const char DesktopFile[] = "varnelle.desktop";
const char MimePackageFile[] = "varnelle-xbe.xml";
const char DefaultSection[] = "[Default Applications]";

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString mimeFolder()
{
    return QDir(dataFolder()).filePath(QStringLiteral("mime"));
}

// One argument of an Exec line: quoted (inside double quotes, with the characters
// " ` $ and backslash escaped) when it holds a character the launcher would otherwise
// interpret, and with a literal % doubled so it is not taken for a field code.
QString execArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        quote = quote || reserved.contains(c);
    QString out;
    if (quote)
        out += QLatin1Char('"');
    for (const QChar c : argument) {
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                      c == QLatin1Char('\\')))
            out += QLatin1Char('\\');
        out += c;
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
    }
    if (quote)
        out += QLatin1Char('"');
    return out;
}

// A value of a desktop entry key: backslashes, newlines, tabs and carriage returns
// escaped. The Exec key's quoting comes before this, so its backslashes double here.
QString entryValue(const QString& value)
{
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error =
            QStringLiteral("Cannot create the folder \"%1\"").arg(QFileInfo(path).absolutePath());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("Cannot write \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool removeFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!QFileInfo(path).isSymLink() && !file.exists())
        return true;
    if (!file.remove()) {
        *error = QStringLiteral("Cannot remove \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Rebuilds the user's MIME cache from the packages; without update-mime-database
// there is nothing to do.
bool refreshMimeCache(QString* error)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (tool.isEmpty())
        return true;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, {mimeFolder()});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        *error =
            QStringLiteral("update-mime-database did not finish: %1").arg(process.errorString());
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("update-mime-database failed: %1")
                     .arg(QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

// A line of mimeapps.list: its text and the line break that ended it ("" on a last
// line without one), kept apart so that every line we leave alone keeps its bytes.
struct Line {
    QByteArray text;
    QByteArray end;
};

std::vector<Line> splitLines(const QByteArray& bytes)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', start);
        if (newline < 0) {
            lines.push_back({bytes.mid(start), QByteArray()});
            break;
        }
        qsizetype textEnd = newline;
        if (textEnd > start && bytes.at(textEnd - 1) == '\r')
            --textEnd;
        lines.push_back(
            {bytes.mid(start, textEnd - start), bytes.mid(textEnd, newline + 1 - textEnd)});
        start = newline + 1;
    }
    return lines;
}

QByteArray joinLines(const std::vector<Line>& lines)
{
    QByteArray bytes;
    for (const Line& line : lines)
        bytes += line.text + line.end;
    return bytes;
}

bool isSectionHeader(const QByteArray& text)
{
    return text.trimmed().startsWith('[');
}

bool isDefaultSection(const QByteArray& text)
{
    return text.trimmed() == DefaultSection;
}

// The key=value line's key is our MIME type (and, when value is given, its value is it).
bool isOurKey(const QByteArray& text, const QByteArray& value = QByteArray())
{
    const qsizetype equals = text.indexOf('=');
    if (equals < 0 || text.left(equals).trimmed() != MimeType)
        return false;
    if (value.isEmpty())
        return true;
    QByteArray actual = text.mid(equals + 1).trimmed();
    if (actual.endsWith(';'))
        actual.chop(1);
    return actual == value;
}

QByteArray ourLine()
{
    return QByteArray(MimeType) + '=' + DesktopFile;
}

// mimeapps.list with our type's default set to our desktop entry: an existing default
// for the type is replaced, else the line goes first into [Default Applications],
// which is added at the end when the file has none.
QByteArray withOurDefault(const QByteArray& bytes)
{
    // Line breaks we add follow the file's own.
    const QByteArray lineBreak = bytes.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    std::vector<Line> lines = splitLines(bytes);
    std::vector<Line> out;
    bool inDefault = false;
    bool written = false;
    qsizetype firstHeader = -1;
    for (const Line& line : lines) {
        if (isSectionHeader(line.text)) {
            inDefault = isDefaultSection(line.text);
            if (inDefault && firstHeader < 0)
                firstHeader = qsizetype(out.size());
        } else if (inDefault && isOurKey(line.text)) {
            if (!written)
                out.push_back({ourLine(), line.end.isEmpty() ? lineBreak : line.end});
            written = true;
            continue;
        }
        out.push_back(line);
    }
    if (!written && firstHeader >= 0) {
        Line& header = out[size_t(firstHeader)];
        // Our line takes the header's line break; a header that ended the file gets one.
        const Line ours{ourLine(), header.end};
        if (header.end.isEmpty())
            header.end = lineBreak;
        out.insert(out.begin() + firstHeader + 1, ours);
    } else if (!written) {
        if (!out.empty() && out.back().end.isEmpty())
            out.back().end = lineBreak;
        if (!out.empty() && !out.back().text.trimmed().isEmpty())
            out.push_back({QByteArray(), lineBreak});
        out.push_back({DefaultSection, lineBreak});
        out.push_back({ourLine(), lineBreak});
    }
    return joinLines(out);
}

// mimeapps.list without our default line; other lines, also other defaults for the
// type the user chose himself, stay.
QByteArray withoutOurDefault(const QByteArray& bytes)
{
    std::vector<Line> lines = splitLines(bytes);
    std::vector<Line> out;
    bool inDefault = false;
    for (const Line& line : lines) {
        if (isSectionHeader(line.text))
            inDefault = isDefaultSection(line.text);
        else if (inDefault && isOurKey(line.text, DesktopFile)) {
            // Our line ended the file without a line break: the line before it ends
            // the file again, as it did before Install.
            if (line.end.isEmpty() && !out.empty() && &line == &lines.back())
                out.back().end.clear();
            continue;
        }
        out.push_back(line);
    }
    return joinLines(out);
}

bool readFile(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (!file.exists()) {
        bytes->clear();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Cannot read \"%1\": %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

QString ShellExt::mimeTypeName()
{
    return QString::fromLatin1(MimeType);
}

QString ShellExt::desktopFileName()
{
    return QString::fromLatin1(DesktopFile);
}

QString ShellExt::mimePackagePath()
{
    return QDir(mimeFolder())
        .filePath(QStringLiteral("packages/") + QLatin1String(MimePackageFile));
}

QString ShellExt::desktopEntryPath()
{
    return QDir(dataFolder())
        .filePath(QStringLiteral("applications/") + QLatin1String(DesktopFile));
}

QString ShellExt::mimeAppsListPath()
{
    return QDir(configFolder()).filePath(QStringLiteral("mimeapps.list"));
}

QString ShellExt::mimePackageXml()
{
    // Globs of shared-mime-info match in any letter case unless told otherwise.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"%1\">\n"
               "    <comment>XBox Executable</comment>\n"
               "    <acronym>XBE</acronym>\n"
               "    <expanded-acronym>XBox Executable</expanded-acronym>\n"
               "    <generic-icon name=\"application-x-executable\"/>\n"
               "    <magic priority=\"50\">\n"
               "      <match type=\"string\" value=\"XBEH\" offset=\"0\"/>\n"
               "    </magic>\n"
               "    <glob pattern=\"*.xbe\"/>\n"
               "  </mime-type>\n"
               "</mime-info>\n")
        .arg(QLatin1String(MimeType));
}

QString ShellExt::desktopEntry(const QString& programPath)
{
    // %F: launchers hand over every file opened at once in one start.
    const QString exec = execArgument(programPath) + QStringLiteral(" %F");
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Varnelle\n"
                          "GenericName=XBE Title Editor\n"
                          "Comment=Edit the title names stored in Xbox executables\n"
                          "Icon=varnelle\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "MimeType=%2;\n"
                          "Categories=Utility;\n"
                          "Keywords=XBE;Xbox;title;rename;FTP;\n")
        .arg(entryValue(exec), QLatin1String(MimeType));
}

bool ShellExt::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool ShellExt::install()
{
    m_error.clear();
    try {
        const QString program = AppPaths::programPath();
        if (program.isEmpty())
            return fail(QStringLiteral("No program is set to open the files with"));
        QString error;
        if (!writeFile(mimePackagePath(), mimePackageXml().toUtf8(), &error) ||
            !refreshMimeCache(&error) ||
            !writeFile(desktopEntryPath(), desktopEntry(program).toUtf8(), &error))
            return fail(error);
        QByteArray list;
        if (!readFile(mimeAppsListPath(), &list, &error) ||
            !writeFile(mimeAppsListPath(), withOurDefault(list), &error))
            return fail(error);
        return true;
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return fail(QStringLiteral("Unknown error"));
    }
}

bool ShellExt::uninstall()
{
    m_error.clear();
    try {
        QString error;
        bool ok = true;
        const bool packageThere = QFileInfo::exists(mimePackagePath());
        if (!removeFile(mimePackagePath(), &error))
            ok = fail(error);
        // Also refresh when an earlier refresh failed and the cache still has the type.
        const bool cacheKnowsType = QFileInfo::exists(
            QDir(mimeFolder()).filePath(QLatin1String(MimeType) + QStringLiteral(".xml")));
        if (ok && (packageThere || cacheKnowsType) && !refreshMimeCache(&error))
            ok = fail(error);
        if (!removeFile(desktopEntryPath(), &error))
            ok = fail(error);
        QByteArray list;
        if (!readFile(mimeAppsListPath(), &list, &error)) {
            ok = fail(error);
        } else {
            const QByteArray edited = withoutOurDefault(list);
            if (edited != list && !writeFile(mimeAppsListPath(), edited, &error))
                ok = fail(error);
        }
        return ok;
    } catch (const std::exception& e) {
        return fail(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return fail(QStringLiteral("Unknown error"));
    }
}
