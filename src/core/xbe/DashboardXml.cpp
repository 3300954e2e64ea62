// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/xbe/DashboardXml.h"

#include "core/base/AppError.h"
#include "core/base/Utf8Text.h"
#include "core/base/WholeWrite.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace
{

// Where the first <title> element's text lies, and that text.
struct Found {
    // begin and end are byte offsets into the raw file and take in blanks, comments and CDATA
    // marks, while text is decoded and trimmed. So end - begin need not match the length of text:
    // withTitle cuts by the offsets, title() hands out the text.
    qsizetype begin = 0; // the first byte after <title ...>
    qsizetype end = 0;   // the '<' of </title>
    QString text;
};

bool startsAt(const QByteArray& bytes, qsizetype at, const char* word)
{
    // sliced() must not start past the end, hence the check first; at == size leaves an empty
    // view, which starts with no word.
    return at <= bytes.size() && QByteArrayView(bytes).sliced(at).startsWith(word);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The index after the first end past from; -1 when there is none.
qsizetype skipPast(const QByteArray& bytes, qsizetype from, const char* end)
{
    // end is searched for from from on, so a caller passes the index after the opening mark, or
    // part of that mark could count as the end.
    const qsizetype at = bytes.indexOf(end, from);
    return at < 0 ? -1 : at + qsizetype(qstrlen(end));
}

// The '>' that ends the tag whose '<' is at; quoted attribute values may hold one.
qsizetype tagEnd(const QByteArray& bytes, qsizetype at)
{
    char quote = 0;
    for (qsizetype i = at + 1; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        // Within quotes only the same quote character ends the value, so an apostrophe inside
        // double quotes changes nothing.
        if (quote)
            quote = c == quote ? 0 : quote;
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '>')
            return i;
    }
    return -1;
}

// A declaration that names an encoding names UTF-8.
bool declaresUtf8(const QByteArray& bytes)
{
    // A byte order mark takes three bytes, and the declaration stands right after it.
    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (!startsAt(bytes, start, "<?xml"))
        return true;
    const qsizetype end = bytes.indexOf("?>", start);
    const QByteArray declaration = bytes.mid(start, end < 0 ? -1 : end - start);
    const qsizetype name = declaration.indexOf("encoding");
    if (name < 0)
        return true;
    // 8 is the length of "encoding". Blanks and '=' are skipped to reach the quote: encoding =
    // "UTF-8" gives utf-8 after toLower() and passes, while ISO-8859-1 makes find() leave the file
    // alone.
    qsizetype i = name + 8;
    while (i < declaration.size() && (isBlank(declaration.at(i)) || declaration.at(i) == '='))
        ++i;
    if (i >= declaration.size() || (declaration.at(i) != '"' && declaration.at(i) != '\''))
        return false;
    const qsizetype close = declaration.indexOf(declaration.at(i), i + 1);
    const QByteArray value = declaration.mid(i + 1, close < 0 ? -1 : close - i - 1).toLower();
    return value == "utf-8" || value == "utf8";
}

bool isXmlChar(char32_t c)
{
    // Leaves out the other control characters, the surrogates (0xD800 to 0xDFFF), 0xFFFE and
    // 0xFFFF. Both directions use it: referenced() refuses such a character, escaped() drops it.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The character c as text. Unlike QString::fromUcs4, which takes a U+FEFF at the start
// for a byte order mark and drops it, it keeps every character.
QString character(char32_t c)
{
    return QStringView(QChar::fromUcs4(c)).toString();
}

// The character of the reference between '&' and ';' (without them).
std::optional<QString> referenced(const QByteArray& name)
{
    static const QHash<QByteArray, QString> named{
        {"amp", QStringLiteral("&")},   {"lt", QStringLiteral("<")},   {"gt", QStringLiteral(">")},
        {"quot", QStringLiteral("\"")}, {"apos", QStringLiteral("'")},
    };
    // Names are matched in their exact case, so AMP is no reference here and the title counts as
    // unreadable.
    if (const auto it = named.constFind(name); it != named.cend())
        return *it;
    if (!name.startsWith('#') || name.size() < 2)
        return std::nullopt;
    const bool hex = name.at(1) == 'x';
    // "#x41" leaves the digits 41, read as hex: 65, the letter A. "#65" gives the same by the
    // decimal way. A number too large for uint clears ok.
    const QByteArray digits = name.mid(hex ? 2 : 1);
    bool ok = false;
    const uint code = digits.toUInt(&ok, hex ? 16 : 10);
    // toUInt takes a sign and blanks; a reference has digits only.
    for (char c : digits)
        ok = ok && (hex ? std::isxdigit(uchar(c)) : std::isdigit(uchar(c)));
    if (!ok || digits.isEmpty() || !isXmlChar(char32_t(code)))
        return std::nullopt;
    return character(char32_t(code));
}

// The text from begin up to </title>, or no value when something else comes first. A
// U+FEFF in it is text (utf8Text), wherever it stands.
std::optional<Found> elementText(const QByteArray& bytes, qsizetype begin)
{
    Found found;
    found.begin = begin;
    for (qsizetype at = begin; at < bytes.size();) {
        const qsizetype next = [&]() {
            for (qsizetype i = at; i < bytes.size(); ++i)
                if (bytes.at(i) == '<' || bytes.at(i) == '&')
                    return i;
            return qsizetype(-1);
        }();
        if (next < 0)
            return std::nullopt;
        // The run up to the next '<' or '&' is plain text. Both are ASCII bytes, which never occur
        // inside a multi-byte UTF-8 character, so the cut splits none.
        found.text += utf8Text(QByteArrayView(bytes).sliced(at, next - at));
        if (bytes.at(next) == '&') {
            // The semicolon may lie far beyond a bare '&', even after the closing tag; what lies
            // between is then no known name, and referenced() refuses it.
            const qsizetype semicolon = bytes.indexOf(';', next);
            if (semicolon < 0)
                return std::nullopt;
            const std::optional<QString> character =
                referenced(bytes.mid(next + 1, semicolon - next - 1));
            if (!character)
                return std::nullopt;
            found.text += *character;
            at = semicolon + 1;
        } else if (startsAt(bytes, next, "<![CDATA[")) {
            // Neither '&' nor '<' means anything in CDATA, so its content is added without
            // decoding. 9 is the length of the opening mark, 3 that of the closing one.
            const qsizetype end = bytes.indexOf("]]>", next);
            if (end < 0)
                return std::nullopt;
            found.text += utf8Text(QByteArrayView(bytes).sliced(next + 9, end - next - 9));
            at = end + 3;
        } else if (startsAt(bytes, next, "<!--")) {
            // A comment adds nothing to the text, and what stands on both sides of it is joined.
            at = skipPast(bytes, next + 4, "-->");
            if (at < 0)
                return std::nullopt;
        } else if (startsAt(bytes, next, "</title")) {
            // Blanks may stand between the name and '>'. Anything else there, as in a closing tag
            // named titles, means this is not the title's end.
            qsizetype i = next + 7;
            while (i < bytes.size() && isBlank(bytes.at(i)))
                ++i;
            if (i >= bytes.size() || bytes.at(i) != '>')
                return std::nullopt;
            found.end = next;
            // Trimmed only once it is whole, so blanks that came from references or CDATA at
            // either end go too.
            found.text = found.text.trimmed();
            return found;
        } else {
            return std::nullopt; // an element within the title
        }
    }
    return std::nullopt;
}

// Walks the markup from '<' to '<' and stops at the first title element at any depth. That one
// decides: when elementText refuses it, no later title is tried.
std::optional<Found> find(const QByteArray& bytes)
{
    // The offsets are found by searching bytes for ASCII marks, which holds only for UTF-8, so
    // other files are refused before the walk.
    bool valid = false;
    utf8Text(bytes, &valid);
    if (!valid || !declaresUtf8(bytes))
        return std::nullopt;
    for (qsizetype at = bytes.indexOf('<'); at >= 0; at = bytes.indexOf('<', at)) {
        // Comments and CDATA are jumped over whole, so a title tag written inside one is not
        // found. Both must be tested before the plain "<!" below, which they also start with.
        if (startsAt(bytes, at, "<!--")) {
            at = skipPast(bytes, at + 4, "-->");
        } else if (startsAt(bytes, at, "<![CDATA[")) {
            at = skipPast(bytes, at + 9, "]]>");
        } else if (startsAt(bytes, at, "<?")) {
            at = skipPast(bytes, at + 2, "?>");
        } else if (startsAt(bytes, at, "<!")) {
            // A document type declaration; its internal subset may hold '>'.
            const qsizetype close = bytes.indexOf('>', at);
            const qsizetype subset = bytes.indexOf('[', at);
            // A '[' before the first '>' opens the internal subset, and that '>' may belong to a
            // declaration within it; so the walk goes past ']' first and then to the next '>'.
            at = subset >= 0 && subset < close ? skipPast(bytes, subset, "]") : at;
            if (at >= 0)
                at = skipPast(bytes, at, ">");
        } else {
            const qsizetype end = tagEnd(bytes, at);
            if (end < 0)
                return std::nullopt;
            // The name ends at a blank, a '/' or the tag's end. A closing tag has its '/' right at
            // the start, so its name is empty and never matches.
            qsizetype nameEnd = at + 1;
            while (nameEnd < end && !isBlank(bytes.at(nameEnd)) && bytes.at(nameEnd) != '/')
                ++nameEnd;
            if (bytes.mid(at + 1, nameEnd - at - 1) == "title")
                return bytes.at(end - 1) == '/' ? std::nullopt : elementText(bytes, end + 1);
            at = end + 1;
        }
        // skipPast gave -1: a construct is not closed, and nothing after it can be told apart
        // reliably.
        if (at < 0)
            return std::nullopt;
    }
    return std::nullopt;
}

// The title as element text: &, < and > escaped, characters XML cannot hold left out.
QByteArray escaped(const QString& title)
{
    // Goes by whole code points, so a character outside the 16-bit range is tested as one and not
    // as two surrogates. Each is escaped once, so the '&' of an escape is not escaped again.
    QString text;
    for (const char32_t c : title.toUcs4()) {
        if (!isXmlChar(c))
            continue;
        if (c == '&')
            text += QStringLiteral("&amp;");
        else if (c == '<')
            text += QStringLiteral("&lt;");
        else if (c == '>')
            text += QStringLiteral("&gt;");
        else
            text += character(c);
    }
    return text.toUtf8();
}

} // namespace

QString DashboardXml::pathFor(const QString& xbePath)
{
    // Without a slash lastIndexOf gives -1, left(0) is empty and the result is a path relative to
    // the current folder.
    const qsizetype slash = xbePath.lastIndexOf(QLatin1Char('/'));
    return xbePath.left(slash + 1) + QStringLiteral("_resources/default.xml");
}

std::optional<QString> DashboardXml::title(const QByteArray& bytes)
{
    const std::optional<Found> found = find(bytes);
    return found ? std::optional<QString>(found->text) : std::nullopt;
}

std::optional<QByteArray> DashboardXml::withTitle(const QByteArray& bytes, const QString& title)
{
    const std::optional<Found> found = find(bytes);
    if (!found)
        return std::nullopt;
    // Everything between the offsets goes, including blanks, comments and CDATA marks around the
    // old title. The file's length may change: "Halo" to "Halo 2" makes it two bytes longer.
    return bytes.left(found->begin) + escaped(title) + bytes.mid(found->end);
}

std::optional<QString> DashboardXml::readFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaxFileSize)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (file.error() != QFile::NoError)
        return std::nullopt;
    return title(bytes);
}

std::optional<QString> DashboardXml::writeFile(const QString& path, const QString& newTitle)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaxFileSize)
        return std::nullopt;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot read \"%1\": %2").arg(path, in.errorString()));
    const QByteArray bytes = in.read(MaxFileSize + 1);
    if (in.error() != QFile::NoError)
        throw AppError(QStringLiteral("Cannot read \"%1\": %2").arg(path, in.errorString()));
    in.close();
    const std::optional<QByteArray> changed = withTitle(bytes, newTitle);
    if (!changed)
        return std::nullopt;
    // When the bytes come out the same the file is not touched, yet its title is still returned
    // below.
    if (*changed != bytes) {
        // The new file is on the disk before it takes the old one's name (QSaveFile
        // syncs it too, but does not say when that fails).
        QSaveFile out(path);
        const auto fail = [&path](const QString& reason) {
            return AppError(QStringLiteral("Cannot write \"%1\": %2").arg(path, reason));
        };
        if (!out.open(QIODevice::WriteOnly))
            throw fail(out.errorString());
        // Writes straight to the descriptor, past QSaveFile's own buffer. A positive result is
        // taken as an errno value, any other non-zero one as an incomplete write. A throw before
        // commit() drops the new file and leaves the old one as it was.
        if (const int error = writeWhole(out.handle(), changed->constData(), changed->size(), 0))
            throw fail(error > 0 ? QString::fromLocal8Bit(std::strerror(error))
                                 : QStringLiteral("the new file could not be written whole"));
        // Must come before commit(), whose rename would otherwise put a name on data that may not
        // be on the disk yet.
        if (::fdatasync(out.handle()) != 0)
            throw fail(QString::fromLocal8Bit(std::strerror(errno)));
        if (!out.commit())
            throw fail(out.errorString());
    }
    // Read from the new bytes and not from newTitle, as the two can differ: blanks at the ends are
    // trimmed and characters XML cannot hold are gone.
    return title(*changed);
}

QString DashboardXml::notWrittenText(const QString& xbeLocation, const QString& why)
{
    // Both values go into one arg() call, so a "%2" within the location is not taken for a place
    // marker.
    return QStringLiteral("The title was written to \"%1\", but its dashboard file was not "
                          "changed.\n\n%2")
        .arg(xbeLocation, why);
}
