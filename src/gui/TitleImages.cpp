// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/TitleImages.h"

#include "core/base/AppError.h"
#include "core/base/AppPaths.h"
#include "core/base/Closing.h"
#include "core/base/Location.h"
#include "core/titles/TitleListModel.h"
#include "core/xbe/DashboardXml.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTimer>

namespace
{
// How long one slice of reading may keep the event loop from running.
constexpr int SliceMs = 10;
// Local files are read by workers in batches of this many, each batch shown at once: a
// view is repainted once per batch rather than once per file.
constexpr int FilesPerBatch = 16;
// How many batches each worker thread may have waiting: enough to keep it busy, few
// enough to follow the views' order.
constexpr int BatchesPerThread = 2;
// What the memory cache may hold, in bytes of pixels: the icons of 4,000 rows. It must
// hold more than a view shows at once (the List style on a large screen shows a
// thousand), or painting would read the rows it dropped over and over.
constexpr int CacheBytes = 4000 * TitleImages::IconSide * TitleImages::IconSide * 4;

QImage fitted(const QImage& image)
{
    if (image.width() <= TitleImages::ImageSide && image.height() <= TitleImages::ImageSide)
        return image;
    return image.scaled(TitleImages::ImageSide, TitleImages::ImageSide, Qt::KeepAspectRatio,
                        Qt::SmoothTransformation);
}

// Half the size of an image with even sides that is premultiplied (or opaque), as
// pixmaps are drawn: each pixel the mean of four, two channels at a time.
QImage halved(const QImage& image)
{
    const int width = image.width() / 2;
    const int height = image.height() / 2;
    QImage half(width, height, QImage::Format_ARGB32_Premultiplied);
    const qsizetype inStride = image.bytesPerLine() / 4;
    const qsizetype outStride = half.bytesPerLine() / 4;
    const auto* in = reinterpret_cast<const quint32*>(image.constBits());
    auto* out = reinterpret_cast<quint32*>(half.bits());
    constexpr quint32 Lanes = 0x00FF00FF;
    constexpr quint32 Rounding = 0x00020002;
    for (int y = 0; y < height; ++y) {
        const quint32* upper = in + 2 * y * inStride;
        const quint32* lower = upper + inStride;
        quint32* line = out + y * outStride;
        for (int x = 0; x < width; ++x) {
            const quint32 a = upper[2 * x], b = upper[2 * x + 1];
            const quint32 c = lower[2 * x], d = lower[2 * x + 1];
            const quint32 blueRed =
                Rounding + (a & Lanes) + (b & Lanes) + (c & Lanes) + (d & Lanes);
            const quint32 greenAlpha = Rounding + (a >> 8 & Lanes) + (b >> 8 & Lanes) +
                                       (c >> 8 & Lanes) + (d >> 8 & Lanes);
            line[x] = (blueRed >> 2 & Lanes) | (greenAlpha << 6 & ~Lanes);
        }
    }
    return half;
}

// The image at the side of the icons, aspect kept (a null image stays null). Title
// images have sides of powers of two: they are halved until they fit.
QImage iconImage(const QImage& image)
{
    if (image.isNull())
        return image;
    QImage icon = image.format() == QImage::Format_ARGB32_Premultiplied ||
                          image.format() == QImage::Format_RGB32
                      ? image
                      : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    while (std::max(icon.width(), icon.height()) > TitleImages::IconSide && icon.width() % 2 == 0 &&
           icon.height() % 2 == 0)
        icon = halved(icon);
    if (std::max(icon.width(), icon.height()) == TitleImages::IconSide)
        return icon;
    return icon.scaled(TitleImages::IconSide, TitleImages::IconSide, Qt::KeepAspectRatio,
                       Qt::SmoothTransformation);
}

QString cachePath(const Location& location)
{
    const QByteArray key =
        QCryptographicHash::hash(location.text().toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(TitleImages::imageCacheFolder()).filePath(QString::fromLatin1(key) + ".png");
}

// What the local file at location holds; none when it is no XBE whose facts can be read.
std::optional<Xbe::GameInfo> localGameInfo(const Location& location)
{
    try {
        return Xbe::readGameInfo(location.path());
    } catch (const AppError&) {
        // Gone or unreadable since it was listed: the row shows the file icon.
        return std::nullopt;
    }
}

// The title of the dashboard file of the local file at location; empty when none.
QString localDashboardTitle(const Location& location)
{
    return DashboardXml::readFile(DashboardXml::pathFor(location.path())).value_or(QString());
}

} // namespace

TitleImages::TitleImages(TitleListModel& model, QObject* parent)
    : QObject(parent), m_model(model), m_slice(new QTimer(this))
{
    m_images.setMaxCost(CacheBytes);
    m_slice->setSingleShot(true);
    m_slice->setInterval(0);
    connect(m_slice, &QTimer::timeout, this, &TitleImages::readSome);
}

TitleImages::~TitleImages()
{
    m_workers.clear();
    m_workers.waitForDone();
}

QString TitleImages::imageCacheFolder()
{
    return QDir(AppPaths::scratchFolder()).filePath(QStringLiteral("images"));
}

std::optional<TitleImages::Known> TitleImages::loadKept(const Location& location)
{
    QImage stored;
    if (!stored.load(cachePath(location), "PNG") || stored.text("location") != location.text())
        return std::nullopt;
    Known kept;
    kept.size = stored.text("size").toLongLong();
    kept.facts.titleId = stored.text("titleId").toUInt();
    kept.facts.regions = stored.text("regions").toUInt();
    kept.facts.discNumber = stored.text("disc").toUInt();
    kept.facts.version = stored.text("version").toUInt();
    if (stored.text("image") == QLatin1String("yes"))
        kept.image = stored;
    return kept;
}

void TitleImages::saveKept(const Location& location, const Known& known)
{
    QImage stored = known.image.isNull() ? QImage(1, 1, QImage::Format_ARGB32) : known.image;
    if (known.image.isNull())
        stored.fill(Qt::transparent);
    stored.setText("location", location.text());
    stored.setText("size", QString::number(known.size));
    stored.setText("titleId", QString::number(known.facts.titleId));
    stored.setText("regions", QString::number(known.facts.regions));
    stored.setText("disc", QString::number(known.facts.discNumber));
    stored.setText("version", QString::number(known.facts.version));
    stored.setText("image", known.image.isNull() ? QStringLiteral("no") : QStringLiteral("yes"));
    // A cache that cannot be written only costs a read at the next start.
    QDir().mkpath(imageCacheFolder());
    stored.save(cachePath(location), "PNG");
}

void TitleImages::setConsoleReads(bool allowed)
{
    m_consoleReads = allowed;
    if (allowed)
        askAgain();
}

void TitleImages::askAgain()
{
    // Only those that may be read now: all while console reads are allowed, else those
    // a tooltip asked for.
    for (auto it = m_notNow.begin(); it != m_notNow.end();) {
        if (!m_consoleReads && !m_once.contains(*it)) {
            ++it;
            continue;
        }
        if (!m_asked.contains(*it)) {
            m_asked.insert(*it, Asked{-1, false});
            m_waiting << *it;
        }
        it = m_notNow.erase(it);
    }
    if (!m_waiting.isEmpty())
        m_slice->start();
}

QIcon TitleImages::icon(int row) const
{
    const Shown* shown = m_images.object(m_model.entry(row).location);
    return shown ? shown->icon : QIcon();
}

void TitleImages::ask(int row)
{
    const Location& location = m_model.entry(row).location;
    const auto asked = m_asked.find(location);
    if (asked != m_asked.end()) {
        // Asked for ahead, and in view now: before the others asked for ahead (its place
        // among those is passed over).
        if (asked->ahead) {
            asked->ahead = false;
            m_waiting << location;
        }
    } else if (isNew(location)) {
        m_asked.insert(location, Asked{row, false});
        m_waiting << location;
        m_slice->start();
    }
}

void TitleImages::askAhead(int row)
{
    const TitleEntry& entry = m_model.entry(row);
    if (!entry.location.isConsole() && !m_asked.contains(entry.location) && isNew(entry.location)) {
        m_asked.insert(entry.location, Asked{row, true});
        m_ahead << entry.location;
        m_slice->start();
    }
}

bool TitleImages::isNew(const Location& location) const
{
    return !m_images.contains(location) && !m_unreadable.contains(location) &&
           !m_notNow.contains(location) && !m_inWork.contains(location);
}

QImage TitleImages::fullImage(int row)
{
    const TitleEntry& entry = m_model.entry(row);
    const Shown* shown = m_images.object(entry.location);
    if (!shown)
        return QImage();
    if (entry.location.isConsole())
        return shown->image;
    // A local file is read again: thousands of them are shown, and only their icons kept.
    const std::optional<Known> known = readLocal(entry);
    return known ? known->image : QImage();
}

bool TitleImages::readNow(int row)
{
    const TitleEntry& entry = m_model.entry(row);
    if (entry.facts && m_images.contains(entry.location))
        return true;
    if (!entry.location.isConsole())
        return read(row);
    // A console read waits for the console: it runs from the event loop, never from
    // within the view that asks.
    m_notNow.remove(entry.location);
    m_once.insert(entry.location);
    if (!m_asked.contains(entry.location)) {
        m_asked.insert(entry.location, Asked{row, false});
        m_waiting.prepend(entry.location);
    }
    m_slice->start();
    return entry.facts.has_value();
}

void TitleImages::readSome()
{
    if (m_reading)
        return;
    QElapsedTimer clock;
    clock.start();
    const int mostInWork = FilesPerBatch * BatchesPerThread * m_workers.maxThreadCount();
    QList<Location> batch;
    bool waitForWorkers = false;
    while (!(m_waiting.isEmpty() && m_ahead.isEmpty()) && !clock.hasExpired(SliceMs) &&
           !Closing::requested()) {
        // What is in view comes first.
        QList<Location>& queue = m_waiting.isEmpty() ? m_ahead : m_waiting;
        const Location location = queue.first();
        // Passed over: taken from the other queue already, or moved to it.
        const auto asked = m_asked.constFind(location);
        if (asked == m_asked.cend() || asked->ahead != (&queue == &m_ahead)) {
            queue.removeFirst();
            continue;
        }
        const bool local = !location.isConsole();
        // The next local file waits until the workers' reads have come back.
        if (local && m_inWork.size() >= mostInWork) {
            waitForWorkers = true;
            break;
        }
        queue.removeFirst();
        const int row = rowOf(location, m_asked.take(location).row);
        if (row < 0)
            continue;
        if (!local) {
            read(row);
            continue;
        }
        m_inWork.insert(location, row);
        batch << location;
        if (batch.size() == FilesPerBatch)
            startLocalReads(std::exchange(batch, QList<Location>()));
    }
    if (!batch.isEmpty())
        startLocalReads(batch);
    if (!waitForWorkers)
        readOnLater();
}

void TitleImages::readOnLater()
{
    if (!(m_waiting.isEmpty() && m_ahead.isEmpty()) && !Closing::requested())
        m_slice->start();
}

int TitleImages::rowOf(const Location& location, int at) const
{
    // Where the row was when asked for, unless rows were removed since.
    const bool moved = at < 0 || at >= m_model.rowCount() || m_model.entry(at).location != location;
    return moved ? m_model.rowOfLocation(location) : at;
}

void TitleImages::startLocalReads(const QList<Location>& locations)
{
    m_workers.start([this, locations]() {
        QList<LocalRead> reads;
        for (const Location& location : locations) {
            if (Closing::requested())
                break;
            LocalRead read{location, std::nullopt, QImage(), localDashboardTitle(location)};
            if (const std::optional<Xbe::GameInfo> info = localGameInfo(location)) {
                read.facts = info->facts;
                read.icon = iconImage(fitted(info->image));
            }
            reads << read;
        }
        // The destructor waits for the workers; what is posted to this goes with it.
        QMetaObject::invokeMethod(
            this, [this, reads]() { localReads(reads); }, Qt::QueuedConnection);
    });
}

void TitleImages::localReads(const QList<LocalRead>& reads)
{
    for (const LocalRead& read : reads) {
        const int row = rowOf(read.location, m_inWork.take(read.location));
        // A tooltip may have read it meanwhile.
        if (row < 0 || m_images.contains(read.location))
            continue;
        if (read.facts) {
            keep(row, *read.facts, read.icon, read.dashboardTitle);
        } else {
            m_unreadable.insert(read.location);
            m_model.setDashboardTitle(row, read.dashboardTitle);
        }
    }
    readOnLater();
}

bool TitleImages::read(int row)
{
    // A copy: a console read lets events run, which may change the list.
    const TitleEntry entry = m_model.entry(row);
    const bool console = entry.location.isConsole();
    const std::optional<Known> known = console ? readConsole(entry) : readLocal(entry);
    if (!known) {
        // A console file found unreadable may have lost the image it showed.
        if (console && m_unreadable.contains(entry.location)) {
            const int now = m_model.rowOfLocation(entry.location);
            if (now >= 0)
                emit imageChanged(now);
        }
        return false;
    }
    // A console read let events run meanwhile: the row may have moved or gone.
    const int now = console ? m_model.rowOfLocation(entry.location) : row;
    if (now >= 0)
        keep(now, known->facts, iconImage(known->image), known->dashboardTitle,
             console ? known->image : QImage(), known->size);
    return true;
}

std::optional<TitleImages::Known> TitleImages::readLocal(const TitleEntry& entry)
{
    const std::optional<Xbe::GameInfo> info = localGameInfo(entry.location);
    if (!info) {
        m_unreadable.insert(entry.location);
        return std::nullopt;
    }
    return Known{fitted(info->image), info->facts, -1, localDashboardTitle(entry.location)};
}

std::optional<TitleImages::Known> TitleImages::readConsole(const TitleEntry& entry)
{
    // What an earlier run kept on disk is shown at once (what is shown already is not
    // loaded again); the console is asked whether the file still has that size when it
    // can be.
    const Shown* shown = m_images.object(entry.location);
    const std::optional<Known> kept = shown ? std::nullopt : loadKept(entry.location);
    if (kept && m_checked.contains(entry.location))
        return kept;
    const qint64 keptSize = shown ? shown->size : kept ? kept->size : -1;
    const bool allowed = m_consoleReads || m_once.contains(entry.location);
    std::optional<ConsoleRead> read;
    if (allowed && m_consoleReader) {
        m_reading = true;
        read = m_consoleReader(entry, keptSize);
        m_reading = false;
    }
    if (!read) {
        m_notNow.insert(entry.location);
        return kept;
    }
    m_once.remove(entry.location);
    m_checked.insert(entry.location);
    if (read->dashboardTitle) {
        // The read let events run: the row may have moved or gone.
        const int now = m_model.rowOfLocation(entry.location);
        if (now >= 0)
            m_model.setDashboardTitle(now, *read->dashboardTitle);
    }
    if (read->unchanged)
        return kept;
    if (!read->info) {
        // No longer a file whose image can be read: what was kept of it goes.
        m_unreadable.insert(entry.location);
        m_images.remove(entry.location);
        QFile::remove(cachePath(entry.location));
        return std::nullopt;
    }
    const Known known{fitted(read->info->image), read->info->facts, read->size};
    saveKept(entry.location, known);
    return known;
}

void TitleImages::keep(int row, const Xbe::CertificateFacts& facts, QImage icon,
                       const std::optional<QString>& dashboardTitle, const QImage& image,
                       qint64 size)
{
    // The image as read is kept for console files only, which are not read again.
    auto* shown = new Shown{QIcon(), image, size};
    const qsizetype bytes = image.sizeInBytes() + icon.sizeInBytes();
    if (!icon.isNull())
        shown->icon.addPixmap(QPixmap::fromImage(std::move(icon)));
    m_images.insert(m_model.entry(row).location, shown, qMax(1, int(bytes)));
    m_model.setFacts(row, facts);
    if (dashboardTitle)
        m_model.setDashboardTitle(row, *dashboardTitle);
    emit imageChanged(row);
}
