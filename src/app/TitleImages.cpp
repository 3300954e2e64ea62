#include "app/TitleImages.h"

#include "app/TitleListModel.h"
#include "base/AppError.h"
#include "base/AppPaths.h"
#include "base/Closing.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

namespace
{
// How long one slice of reading may keep the event loop from running.
constexpr int SliceMs = 10;
// What the memory cache may hold, in bytes of pixels.
constexpr int CacheBytes = 64 * 1024 * 1024;

QImage fitted(const QImage& image)
{
    if (image.width() <= TitleImages::ImageSide && image.height() <= TitleImages::ImageSide)
        return image;
    return image.scaled(TitleImages::ImageSide, TitleImages::ImageSide, Qt::KeepAspectRatio,
                        Qt::SmoothTransformation);
}

QString cachePath(const QString& location)
{
    const QByteArray key =
        QCryptographicHash::hash(location.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDir(TitleImages::imageCacheFolder()).filePath(QString::fromLatin1(key) + ".png");
}

// The disk cache keeps a PNG per console file: its image (or one transparent pixel when
// it has none) and, as text, the location it belongs to, the file's size and the facts.
struct CachedFile {
    QImage image;
    qint64 size = 0;
    Xbe::CertificateFacts facts;
};

std::optional<CachedFile> loadCached(const QString& location)
{
    QImage stored;
    if (!stored.load(cachePath(location), "PNG") || stored.text("location") != location)
        return std::nullopt;
    CachedFile cached;
    cached.size = stored.text("size").toLongLong();
    cached.facts.titleId = stored.text("titleId").toUInt();
    cached.facts.regions = stored.text("regions").toUInt();
    cached.facts.discNumber = stored.text("disc").toUInt();
    cached.facts.version = stored.text("version").toUInt();
    if (stored.text("image") == QLatin1String("yes"))
        cached.image = stored;
    return cached;
}

void saveCached(const QString& location, const CachedFile& cached)
{
    QImage stored = cached.image.isNull() ? QImage(1, 1, QImage::Format_ARGB32) : cached.image;
    if (cached.image.isNull())
        stored.fill(Qt::transparent);
    stored.setText("location", location);
    stored.setText("size", QString::number(cached.size));
    stored.setText("titleId", QString::number(cached.facts.titleId));
    stored.setText("regions", QString::number(cached.facts.regions));
    stored.setText("disc", QString::number(cached.facts.discNumber));
    stored.setText("version", QString::number(cached.facts.version));
    stored.setText("image", cached.image.isNull() ? QStringLiteral("no") : QStringLiteral("yes"));
    // A cache that cannot be written only costs a read at the next start.
    QDir().mkpath(TitleImages::imageCacheFolder());
    stored.save(cachePath(location), "PNG");
}

bool isConsoleFile(const TitleEntry& entry)
{
    return entry.location.startsWith(TitleEntry::RemotePrefix);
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

QString TitleImages::imageCacheFolder()
{
    return QDir(AppPaths::scratchFolder()).filePath(QStringLiteral("images"));
}

void TitleImages::setConsoleReads(bool allowed)
{
    m_consoleReads = allowed;
    if (allowed)
        askAgain();
}

void TitleImages::askAgain()
{
    for (const QString& location : std::as_const(m_notNow)) {
        if (!m_asked.contains(location)) {
            m_asked.insert(location, -1);
            m_waiting << location;
        }
    }
    m_notNow.clear();
    if (!m_waiting.isEmpty())
        m_slice->start();
}

QIcon TitleImages::image(int row)
{
    const QString& location = m_model.entry(row).location;
    if (const Shown* shown = m_images.object(location))
        return shown->icon;
    if (!m_unreadable.contains(location) && !m_notNow.contains(location) &&
        !m_asked.contains(location)) {
        m_asked.insert(location, row);
        m_waiting << location;
        m_slice->start();
    }
    return QIcon();
}

QImage TitleImages::fullImage(int row) const
{
    const Shown* shown = m_images.object(m_model.entry(row).location);
    return shown ? shown->image : QImage();
}

bool TitleImages::readNow(int row)
{
    const TitleEntry& entry = m_model.entry(row);
    if (entry.facts && m_images.contains(entry.location))
        return true;
    if (!isConsoleFile(entry))
        return read(row);
    // A console read waits for the console: it runs from the event loop, never from
    // within the view that asks.
    m_notNow.remove(entry.location);
    m_once.insert(entry.location);
    if (!m_asked.contains(entry.location)) {
        m_asked.insert(entry.location, row);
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
    while (!m_waiting.isEmpty() && !clock.hasExpired(SliceMs) && !Closing::requested()) {
        const QString location = m_waiting.takeFirst();
        // Where the row was when asked for, unless rows were removed since.
        const int at = m_asked.take(location);
        const bool moved =
            at < 0 || at >= m_model.rowCount() || m_model.entry(at).location != location;
        const int row = moved ? m_model.rowOfLocation(location) : at;
        if (row >= 0)
            read(row);
    }
    if (!m_waiting.isEmpty() && !Closing::requested())
        m_slice->start();
}

bool TitleImages::read(int row)
{
    // A copy: a console read lets events run, which may change the list.
    const TitleEntry entry = m_model.entry(row);
    const bool console = isConsoleFile(entry);
    const std::optional<Known> known = console ? readConsole(entry) : readLocal(entry);
    if (!known)
        return false;
    // A console read let events run meanwhile: the row may have moved or gone.
    const int now = console ? m_model.rowOfLocation(entry.location) : row;
    if (now >= 0)
        keep(now, *known);
    return true;
}

std::optional<TitleImages::Known> TitleImages::readLocal(const TitleEntry& entry)
{
    std::optional<Xbe::GameInfo> info;
    try {
        info = Xbe::readGameInfo(entry.location.mid(TitleEntry::LocalPrefix.size()));
    } catch (const AppError&) {
        // Gone or unreadable since it was listed: the row shows the file icon.
    }
    if (!info) {
        m_unreadable.insert(entry.location);
        return std::nullopt;
    }
    return Known{fitted(info->image), info->facts};
}

std::optional<TitleImages::Known> TitleImages::readConsole(const TitleEntry& entry)
{
    if (const std::optional<CachedFile> cached = loadCached(entry.location))
        return Known{cached->image, cached->facts};
    const bool allowed = m_consoleReads || m_once.contains(entry.location);
    std::optional<ConsoleRead> read;
    if (allowed && m_consoleReader) {
        m_reading = true;
        read = m_consoleReader(entry);
        m_reading = false;
    }
    if (!read) {
        m_notNow.insert(entry.location);
        return std::nullopt;
    }
    m_once.remove(entry.location);
    if (!read->info) {
        m_unreadable.insert(entry.location);
        return std::nullopt;
    }
    const Known known{fitted(read->info->image), read->info->facts};
    saveCached(entry.location, CachedFile{known.image, read->size, known.facts});
    return known;
}

void TitleImages::keep(int row, const Known& known)
{
    const QString location = m_model.entry(row).location;
    auto* shown = new Shown{QIcon(), known.image};
    if (!known.image.isNull())
        // Drawn at the size of the icons, scaled once here.
        shown->icon.addPixmap(QPixmap::fromImage(
            known.image.scaled(IconSide, IconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_images.insert(location, shown, qMax(1, int(known.image.sizeInBytes() * 5 / 4)));
    m_model.setFacts(row, known.facts);
    emit imageChanged(row);
}
